// SPDX-License-Identifier: MIT
//! What both loaders (for glycin 1 and glycin 2) share: the whole file read
//! and decoded through the C glue (decode.c), with its answers as glycin's
//! errors. It is built against either glycin-utils, whose `ProcessError`
//! has the same shape in both.

use std::ffi::{c_char, c_int, CStr};
use std::io::Read;

use glycin_utils::ProcessError;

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

/// Width and height of every MacPaint picture.
pub fn size() -> (u32, u32) {
    unsafe { (glycinMacPaintWidth(), glycinMacPaintHeight()) }
}

/// The picture in `stream` as rows of 8-bit grey, 0 black and 255 white.
pub fn read_and_decode(stream: impl Read) -> Result<Vec<u8>, ProcessError> {
    let mut bytes = Vec::new();
    stream
        .take(LARGEST_FILE_BYTES + 1)
        .read_to_end(&mut bytes)
        .map_err(|err| ProcessError::expected(&err))?;
    if bytes.len() as u64 > LARGEST_FILE_BYTES {
        return Err(ProcessError::expected(
            &"not a MacPaint picture: far too large for one",
        ));
    }
    decode(&bytes)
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
