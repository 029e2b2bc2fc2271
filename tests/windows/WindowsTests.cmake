# The Windows build's tests run under Wine (the toolchain's emulator): one
# ctest entry per test program, with the tests that cannot work there left
# out by name. Each exclusion says why.
# Tests left out, per program:
set(ORV_EXCLUDE_test_platform
  # Limits the file size with RLIMIT_FSIZE, which Windows does not have.
  IniFileTest.FailedSaveLeavesTheFileAsItWas)
set(ORV_EXCLUDE_test_core
  # RLIMIT_FSIZE again.
  SysOptionTest.SaveWritesEveryKeyOrNone)
set(ORV_EXCLUDE_test_driver
  # RLIMIT_FSIZE again.
  OptionTest.SaveWritesTheSixKeysWholeOrNotAtAll
  OptionTest.ValuesGoIntoForceOnlyOnceSaved
  # Lists the library's exports with nm -D, a Linux tool (the Windows CI
  # script checks LockDll.dll's export table with objdump instead).
  LockDllTest.SimulatorExportsExactlyTheSixFunctions
  # Compares the loader's name for the library with the program's folder;
  # under Wine the loader names it by its drive path (Z:\...).
  LockDllTest.LoadedLibraryCountsOnlyItsOwnDefinitions)
set(ORV_EXCLUDE_test_doorlock
  # This deletes Client.mdb while the record store holds it open. Windows
  # does not delete a file that is open (SQLite opens it without
  # FILE_SHARE_DELETE), so the test's own set-up fails there.
  RecordManagerTest.DeletedDatabaseIsNoticedNotWrittenIntoTheVoid)

# orv_windows_test(<target>): registers the program, minus its exclusions.
function(orv_windows_test target)
  target_compile_options(${target} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/windows/PosixShim.h)
  set(filter "")
  if(DEFINED ORV_EXCLUDE_${target})
    list(JOIN ORV_EXCLUDE_${target} ":" excluded)
    set(filter "--gtest_filter=-${excluded}")
  endif()
  add_test(NAME ${target} COMMAND ${target} ${filter})
  # Each program takes seconds, even on a busy machine: a hang fails in five minutes.
  set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS windows)
endfunction()
