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
