# Outside libraries: POSIX threads (winpthreads under mingw), xxHash and,
# for the tests and benchmarks, GoogleTest and Google Benchmark.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# xxHash: the native 64-bit build links Debian's shared library; the -m32 and
# mingw builds use the same header in inline mode, so no foreign binary is needed.
add_library(xxhash_headers INTERFACE)
add_library(xxhash_lib INTERFACE)
find_path(XXHASH_INCLUDE_DIR xxhash.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(TAVIX_WORD32 OR CMAKE_CROSSCOMPILING)
  # Only the header, never the whole of /usr/include, reaches a foreign build.
  set(_xxh_dir ${CMAKE_BINARY_DIR}/xxhash-include)
  file(MAKE_DIRECTORY ${_xxh_dir})
  file(COPY ${XXHASH_INCLUDE_DIR}/xxhash.h DESTINATION ${_xxh_dir})
  target_include_directories(xxhash_headers SYSTEM INTERFACE ${_xxh_dir})
  target_compile_definitions(xxhash_headers INTERFACE XXH_INLINE_ALL)
else()
  target_include_directories(xxhash_headers SYSTEM INTERFACE ${XXHASH_INCLUDE_DIR})
  find_library(XXHASH_LIBRARY xxhash REQUIRED)
  target_link_libraries(xxhash_lib INTERFACE ${XXHASH_LIBRARY})
endif()

if(TAVIX_TESTS)
  # GoogleTest from Debian's source package, built with the same compiler and
  # flags as our code in every configuration (sanitizers, -m32, mingw).
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Unoptimised, as the tests themselves (tests/CMakeLists.txt).
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    foreach(part gtest gtest_main gmock gmock_main)
      target_compile_options(${part} PRIVATE -O0)
    endforeach()
  endif()
endif()
