find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(OpenSSL REQUIRED)
find_package(TBB REQUIRED)
if(QUILLVANE_TESTS)
  find_package(GTest REQUIRED)
  # Tests only: msgpack-cxx packs inputs in forms our writer never makes.
  # Newer releases call the package and target msgpack-cxx; Debian 12's
  # 4.1 calls them msgpack and msgpackc-cxx.
  find_package(msgpack-cxx QUIET CONFIG)
  if(NOT TARGET msgpack-cxx)
    find_package(msgpack REQUIRED CONFIG)
    add_library(msgpack-cxx ALIAS msgpackc-cxx)
  endif()
endif()
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
if(NOT QUILLVANE_FUZZ)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  # The icons and the window's icon are rendered from one SVG (librsvg2-bin).
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
endif()
# The updater's HTTPS downloads; Debian's libcurl4-openssl-dev.
find_package(CURL 7.85 REQUIRED)
