# Compiler settings shared by every target of ours.

add_library(tavix_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(tavix_warnings INTERFACE
    -Wall -Wextra -Werror -Wno-unused-parameter
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # At -O3 GCC 12 reports overlaps and uninitialised members inside the
  # standard library's own string and vector code; they stay warnings there.
  target_compile_options(tavix_warnings INTERFACE
    $<$<CONFIG:Release>:-Wno-error=restrict;-Wno-error=maybe-uninitialized>)
endif()

if(TAVIX_WORD32 AND NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "The 32-bit variant needs a 32-bit toolchain: "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake or cmake/mingw-w64-i686.cmake")
endif()

if(TAVIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TAVIX_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TAVIX_FUZZ)
  # Everything is instrumented for coverage; only the fuzz targets link the fuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  # Wide-character entry points and the Win32 API of Windows 7 and later.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

# A shared library's calls to its own exported functions stay inside it, as a
# DLL's do: on ELF hosts a function of the same name in the program that
# loads it (an embedder's own "search" or "Negate") would otherwise be called
# in their place.
function(tavix_bind_own_functions target)
  if(NOT WIN32)
    target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions)
  endif()
endfunction()
