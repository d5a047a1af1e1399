// SPDX-License-Identifier: MIT
//! The glycin loader for MacPaint pictures: glycin's protocol on this side,
//! the finder and the module behind the C glue (decode.c). The whole file is
//! read and decoded in `init`, so that a refusal reaches glycin at once; the
//! frame hands over the picture as 8-bit grey.

use std::ffi::{c_char, c_int, CStr};
use std::io::Read;
use std::os::unix::net::UnixStream;
use std::sync::Mutex;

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

#[derive(Default)]
struct MacPaintLoader {
    pixels: Mutex<Option<Vec<u8>>>,
}

impl MacPaintLoader {
    /// The picture decoded in `init`. glycin makes one call at a time, and
    /// with panics aborting, no lock is left poisoned.
    fn kept(&self) -> std::sync::MutexGuard<'_, Option<Vec<u8>>> {
        self.pixels
            .lock()
            .unwrap_or_else(|poisoned| poisoned.into_inner())
    }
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
    fn init(
        &self,
        stream: UnixStream,
        _mime_type: String,
        _details: InitializationDetails,
    ) -> Result<ImageInfo, ProcessError> {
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
        *self.kept() = Some(pixels);

        let (width, height) = unsafe { (glycinMacPaintWidth(), glycinMacPaintHeight()) };
        let mut info = ImageInfo::new(width, height);
        info.details.format_name = Some(String::from("MacPaint"));
        // 72 dots to the inch.
        info.details.dimensions_inch = Some((f64::from(width) / 72.0, f64::from(height) / 72.0));
        Ok(info)
    }

    fn frame(&self, _frame_request: FrameRequest) -> Result<Frame, ProcessError> {
        let kept = self.kept();
        let pixels = kept.as_ref().internal_error()?;
        let mut memory = SharedMemory::new(pixels.len() as u64)?;
        memory.copy_from_slice(pixels);
        let (width, height) = unsafe { (glycinMacPaintWidth(), glycinMacPaintHeight()) };
        let mut frame = Frame::new(width, height, MemoryFormat::G8, memory.into_binary_data())?;
        frame.details.bit_depth = Some(1);
        frame.details.grayscale = Some(true);
        Ok(frame)
    }
}

init_main_loader!(MacPaintLoader::default());
