// SPDX-License-Identifier: MIT
//! The glycin loader for MacPaint pictures, for glycin 1 (glycin-utils 3):
//! glycin's protocol on this side, the finder and the module behind the C
//! glue (picture.rs, decode.c). The whole file is read and decoded in
//! `init`, so that a refusal reaches glycin at once; the frame hands over
//! the picture as 8-bit grey.

use std::os::unix::net::UnixStream;
use std::sync::Mutex;

use glycin_utils::*;

mod picture;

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

impl LoaderImplementation for MacPaintLoader {
    fn init(
        &self,
        stream: UnixStream,
        _mime_type: String,
        _details: InitializationDetails,
    ) -> Result<ImageInfo, ProcessError> {
        *self.kept() = Some(picture::read_and_decode(stream)?);
        let (width, height) = picture::size();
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
        let (width, height) = picture::size();
        let mut frame = Frame::new(width, height, MemoryFormat::G8, memory.into_binary_data())?;
        frame.details.bit_depth = Some(1);
        frame.details.grayscale = Some(true);
        Ok(frame)
    }
}

init_main_loader!(MacPaintLoader::default());
