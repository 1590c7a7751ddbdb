# The Windows test programs, cross-built beside cantorix.exe and run under
# wine by scripts/test-windows.sh (no CTest registration: discovering the
# tests would start wine at build time).
#   cantorix_tests.exe  the unit suite, without the tests that drive POSIX
#                       programs (shell-script converters) and without the
#                       recorded audio digests: those hold the bits of
#                       glibc's sin, exp and pow, which mingw-w64's round
#                       differently; the Windows songs are compared with the
#                       Linux reference renderer under wine instead
#                       (tests/wine/windows_songs_test.cc)
#   sox_standin.exe     a converter stand-in the converter tests place as
#                       sox\sox.exe: it records its arguments, writes a WAV
#                       from the raw files and exits with a chosen status
set(CANTORIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS ${CANTORIX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${CANTORIX_GTEST_SOURCE_DIR} (package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${CANTORIX_GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)

file(GLOB_RECURSE CANTORIX_WINDOWS_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cc)
list(FILTER CANTORIX_WINDOWS_UNIT_TESTS EXCLUDE REGEX "/tests/(e2e|wine)/")
list(REMOVE_ITEM CANTORIX_WINDOWS_UNIT_TESTS
     ${CMAKE_SOURCE_DIR}/tests/output/converter_test.cc
     ${CMAKE_SOURCE_DIR}/tests/output/song_output_test.cc
     ${CMAKE_SOURCE_DIR}/tests/output/audio_digest_test.cc)

add_executable(cantorix_tests ${CANTORIX_WINDOWS_UNIT_TESTS})
target_include_directories(cantorix_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(cantorix_tests PRIVATE cantorix_core gtest_main)

add_executable(sox_standin ${CMAKE_SOURCE_DIR}/tests/wine/sox_standin.cc)
target_link_options(sox_standin PRIVATE -municode)
add_dependencies(cantorix_tests sox_standin)
