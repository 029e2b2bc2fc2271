# The Windows build's tests run under Wine (the toolchain's emulator): one
# ctest entry per test program, with the tests that cannot work there left
# out by name. Each exclusion says why.
# Tests left out, per program:
set(ORV_EXCLUDE_test_platform
  # Limits the file size with RLIMIT_FSIZE, which Windows does not have.
  IniFileTest.FailedSaveLeavesTheFileAsItWas)

# orv_windows_test(<target>): registers the program, minus its exclusions.
function(orv_windows_test target)
  target_compile_options(${target} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/windows/PosixShim.h)
  set(filter "")
  if(DEFINED ORV_EXCLUDE_${target})
    list(JOIN ORV_EXCLUDE_${target} ":" excluded)
    set(filter "--gtest_filter=-${excluded}")
  endif()
  add_test(NAME ${target} COMMAND ${target} ${filter})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600 LABELS windows)
endfunction()
