# Windows: the simulated encoder as LockDll.dll, exporting exactly the six
# functions listed in a module-definition file, and the import library the
# program is linked with, made from such a file by dlltool. The program then
# binds LockDll.dll when it loads: a DLL lacking one of the six is refused by
# the loader before the program runs.
#
# On 32-bit x86 the functions are __stdcall. Their symbols in the program are
# decorated with the argument bytes ("_NewKey@40"); the DLL's export names are
# undecorated (dlltool --kill-at), or, with ORV_LOCKDLL_DECORATED, carry the
# decorated names as some vendor DLLs do.
option(ORV_LOCKDLL_DECORATED "32-bit Windows: the vendor's LockDll.dll exports _NewKey@40-style names" OFF)

# Name and argument bytes of each export (every argument is 4 bytes on x86).
set(ORV_LOCKDLL_ARGUMENT_BYTES StartSession=16 EndSession=0 NewKey=40 DupKey=40 ReadKeyCard=40 EraseKeyCard=8)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ORV_LOCKDLL_X86 ON)
  set(ORV_DLLTOOL_MACHINE i386)
else()
  set(ORV_LOCKDLL_X86 OFF)
  set(ORV_DLLTOOL_MACHINE i386:x86-64)
endif()

# orv_lockdll_def(<output> <decorated> <for> <exports...>): a module-definition
# file for those exports, for dlltool's import library (<for> "import") or for
# linking the DLL ("dll"). On x86 each entry carries its argument bytes; with
# decorated export names, the import library names the DLL's export after
# "==", and the DLL exports the decorated name for the __stdcall symbol.
function(orv_lockdll_def output decorated for)
  set(text "LIBRARY LockDll.dll\nEXPORTS\n")
  foreach(entry ${ORV_LOCKDLL_ARGUMENT_BYTES})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 bytes)
    if(NOT name IN_LIST ARGN)
      continue()
    endif()
    if(NOT ORV_LOCKDLL_X86)
      string(APPEND text "  ${name}\n")
    elseif(decorated AND for STREQUAL "import")
      string(APPEND text "  ${name}@${bytes} == _${name}@${bytes}\n")
    elseif(decorated)
      string(APPEND text "  _${name}@${bytes} = ${name}@${bytes}\n")
    else()
      string(APPEND text "  ${name}@${bytes}\n")
    endif()
  endforeach()
  file(WRITE ${output} "${text}")
endfunction()

# The DLL: the simulator with the given exports.
function(orv_encoder_dll target folder decorated)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  orv_lockdll_def(${def} ${decorated} dll ${ARGN})
  add_library(${target} SHARED ${def})
  target_link_libraries(${target} PRIVATE lockdll_sim_objects orv_platform Threads::Threads)
  if(ORV_LOCKDLL_X86 AND NOT decorated)
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME LockDll PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".sim.a"
    RUNTIME_OUTPUT_DIRECTORY ${folder} ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target})
endfunction()

set(ORV_LOCKDLL_EXPORTS StartSession EndSession NewKey DupKey ReadKeyCard EraseKeyCard)
orv_encoder_dll(LockDll ${ORV_BIN_DIR} ${ORV_LOCKDLL_DECORATED} ${ORV_LOCKDLL_EXPORTS})

# The import library the program links: from the definition file alone, so any
# DLL with these exports drops in.
set(ORV_LOCKDLL_IMPORT_DEF ${CMAKE_CURRENT_BINARY_DIR}/LockDll.import.def)
set(ORV_LOCKDLL_IMPORT_LIB ${CMAKE_CURRENT_BINARY_DIR}/libLockDll.dll.a)
orv_lockdll_def(${ORV_LOCKDLL_IMPORT_DEF} ${ORV_LOCKDLL_DECORATED} import ${ORV_LOCKDLL_EXPORTS})
set(kill_at)
if(ORV_LOCKDLL_X86 AND NOT ORV_LOCKDLL_DECORATED)
  set(kill_at --kill-at)
endif()
add_custom_command(OUTPUT ${ORV_LOCKDLL_IMPORT_LIB}
  COMMAND ${CMAKE_DLLTOOL} -m ${ORV_DLLTOOL_MACHINE} -d ${ORV_LOCKDLL_IMPORT_DEF} -D LockDll.dll ${kill_at}
          -l ${ORV_LOCKDLL_IMPORT_LIB}
  DEPENDS ${ORV_LOCKDLL_IMPORT_DEF}
  COMMENT "Import library for LockDll.dll")
add_custom_target(lockdll_import DEPENDS ${ORV_LOCKDLL_IMPORT_LIB})
add_library(orv_lockdll INTERFACE)
add_dependencies(orv_lockdll lockdll_import LockDll)
target_link_libraries(orv_lockdll INTERFACE ${ORV_LOCKDLL_IMPORT_LIB})
if(ORV_LOCKDLL_DECORATED)
  target_compile_definitions(orv_lockdll INTERFACE ORV_LOCKDLL_DECORATED=1)
endif()

# For the tests: the simulator with one export left out, once for each of the
# six, as a vendor DLL missing a function would be.
if(ORV_BUILD_TESTS)
  set(ORV_LOCKDLL_WITHOUT_DIR ${CMAKE_BINARY_DIR}/lockdll-without PARENT_SCOPE)
  set(targets)
  foreach(missing ${ORV_LOCKDLL_EXPORTS})
    set(exports ${ORV_LOCKDLL_EXPORTS})
    list(REMOVE_ITEM exports ${missing})
    orv_encoder_dll(LockDll_without_${missing} ${CMAKE_BINARY_DIR}/lockdll-without/${missing}
      ${ORV_LOCKDLL_DECORATED} ${exports})
    list(APPEND targets LockDll_without_${missing})
  endforeach()
  add_custom_target(lockdll_without_each)
  add_dependencies(lockdll_without_each ${targets})
endif()
