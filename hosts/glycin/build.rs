// SPDX-License-Identifier: MIT
// Links the C side, which CMake builds first and names here: the glue as a
// static library, and the finder, found at run time where it is installed.
use std::env;

fn required(name: &str) -> String {
    println!("cargo:rerun-if-env-changed={name}");
    env::var(name).unwrap_or_else(|_| panic!("{name} is not set: build the loader through CMake"))
}

fn main() {
    let glue_dir = required("MACPAINT_GLYCIN_GLUE_DIR");
    let finder_dir = required("MACPAINT_GLYCIN_FINDER_DIR");
    let run_path = required("MACPAINT_GLYCIN_RUN_PATH");
    println!("cargo:rerun-if-changed={glue_dir}/libglycin_macpaint_glue.a");
    println!("cargo:rustc-link-search=native={glue_dir}");
    println!("cargo:rustc-link-lib=static=glycin_macpaint_glue");
    println!("cargo:rustc-link-search=native={finder_dir}");
    println!("cargo:rustc-link-lib=dylib=macpaint_finder");
    println!("cargo:rustc-link-lib=dylib=dl");
    // The sandbox clears the environment: the finder is found by this path.
    println!("cargo:rustc-link-arg=-Wl,-rpath,{run_path}");
    println!("cargo:rustc-link-arg=-Wl,-z,now");
}
