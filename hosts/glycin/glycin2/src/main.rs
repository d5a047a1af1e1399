// SPDX-License-Identifier: MIT
//! The glycin loader for MacPaint pictures, for glycin 2 (glycin-utils 5):
//! the same reading (../src/picture.rs, decode.c) behind glycin 2's loader
//! interface. The whole file is read and decoded in `load`; each frame hands
//! over the picture as 8-bit grey.

use std::io::Read;

use glycin_utils::*;

#[path = "../../src/picture.rs"]
mod picture;

struct MacPaintLoader {
    pixels: Vec<u8>,
}

impl LoaderImplementation for MacPaintLoader {
    fn load<B: ByteData, R: Read + Send + 'static>(
        stream: R,
        _mime_type: String,
        _details: InitializationDetails,
    ) -> Result<(Self, ImageDetails<B>), ProcessError> {
        let pixels = picture::read_and_decode(stream)?;
        let (width, height) = picture::size();
        let mut details = ImageDetails::new(width, height);
        details.info_format_name = Some(String::from("MacPaint"));
        Ok((MacPaintLoader { pixels }, details))
    }

    fn specific_frame<T: ByteData>(
        &mut self,
        _frame_request: FrameRequest,
    ) -> Result<Frame<T>, ProcessError> {
        let texture = T::try_from_slice(&self.pixels).expected_error()?;
        let (width, height) = picture::size();
        let mut frame = Frame::new(width, height, MemoryFormat::G8, texture)?;
        frame.details.info_bit_depth = Some(1);
        frame.details.info_grayscale = Some(true);
        Ok(frame)
    }
}

init_main_loader!(MacPaintLoader);
