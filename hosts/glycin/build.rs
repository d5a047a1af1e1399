// SPDX-License-Identifier: MIT
// Links the C glue, which CMake builds first and names here as a static
// library. The glue loads the finder and the module at run time.
use std::env;

fn main() {
    println!("cargo:rerun-if-env-changed=MACPAINT_GLYCIN_GLUE_DIR");
    let glue_dir = env::var("MACPAINT_GLYCIN_GLUE_DIR")
        .expect("MACPAINT_GLYCIN_GLUE_DIR is not set: build the loader through CMake");
    println!("cargo:rerun-if-changed={glue_dir}/libglycin_macpaint_glue.a");
    println!("cargo:rustc-link-search=native={glue_dir}");
    println!("cargo:rustc-link-lib=static=glycin_macpaint_glue");
    println!("cargo:rustc-link-lib=dylib=dl");
    println!("cargo:rustc-link-arg=-Wl,-z,now");
}
