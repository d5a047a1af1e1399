// SPDX-License-Identifier: MIT
//! The glycin loader for MacPaint pictures, for glycin 2: the same C glue
//! (decode.c) behind glycin-utils 5's loader interface. The whole file is
//! read and decoded in `load`; each frame hands over the picture as 8-bit
//! grey.

use std::ffi::{c_char, c_int, CStr};
use std::io::Read;

use glycin_utils::*;

extern "C" {
    fn glycinMacPaintDecode(
        bytes: *const u8,
        count: usize,
        pixels: *mut u8,
        message: *mut c_char,
        message_bytes: usize,
    ) -> c_int;
    fn glycinMacPaintWidth() -> u32;
    fn glycinMacPaintHeight() -> u32;
    fn glycinMacPaintPixelBytes() -> usize;
}

// decode.h's answers.
const DECODED: c_int = 0;
const NO_MODULE: c_int = 3;
const NO_MEMORY: c_int = 4;

/// More than any MacPaint file, with a resource fork, could hold.
const LARGEST_FILE_BYTES: u64 = 64 << 20;

struct MacPaintLoader {
    pixels: Vec<u8>,
}

fn decode(bytes: &[u8]) -> Result<Vec<u8>, ProcessError> {
    let mut pixels = vec![0u8; unsafe { glycinMacPaintPixelBytes() }];
    let mut message = [0 as c_char; 512];
    let code = unsafe {
        glycinMacPaintDecode(
            bytes.as_ptr(),
            bytes.len(),
            pixels.as_mut_ptr(),
            message.as_mut_ptr(),
            message.len(),
        )
    };
    // Why it failed; on success, the finder's note, which glycin has no place for.
    let text = unsafe { CStr::from_ptr(message.as_ptr()) }
        .to_string_lossy()
        .into_owned();
    match code {
        DECODED => Ok(pixels),
        NO_MEMORY => Err(ProcessError::out_of_memory()),
        NO_MODULE => Err(ProcessError::InternalError {
            err: text,
            location: *std::panic::Location::caller(),
        }),
        // Not a picture, or a damaged one: a loading error that says which.
        // (An unsupported format would have the viewer say that MacPaint is
        // not supported at all.)
        _ => Err(ProcessError::expected(&text)),
    }
}

impl LoaderImplementation for MacPaintLoader {
    fn load<B: ByteData, R: Read + Send + 'static>(
        stream: R,
        _mime_type: String,
        _details: InitializationDetails,
    ) -> Result<(Self, ImageDetails<B>), ProcessError> {
        let mut bytes = Vec::new();
        stream
            .take(LARGEST_FILE_BYTES + 1)
            .read_to_end(&mut bytes)
            .expected_error()?;
        if bytes.len() as u64 > LARGEST_FILE_BYTES {
            return Err(ProcessError::expected(
                &"not a MacPaint picture: far too large for one",
            ));
        }
        let pixels = decode(&bytes)?;
        let (width, height) = unsafe { (glycinMacPaintWidth(), glycinMacPaintHeight()) };
        let mut details = ImageDetails::new(width, height);
        details.info_format_name = Some(String::from("MacPaint"));
        Ok((MacPaintLoader { pixels }, details))
    }

    fn specific_frame<T: ByteData>(
        &mut self,
        _frame_request: FrameRequest,
    ) -> Result<Frame<T>, ProcessError> {
        let texture = T::try_from_slice(&self.pixels).expected_error()?;
        let (width, height) = unsafe { (glycinMacPaintWidth(), glycinMacPaintHeight()) };
        let mut frame = Frame::new(width, height, MemoryFormat::G8, texture)?;
        frame.details.info_bit_depth = Some(1);
        frame.details.info_grayscale = Some(true);
        Ok(frame)
    }
}

init_main_loader!(MacPaintLoader);
