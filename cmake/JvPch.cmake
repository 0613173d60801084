# Precompiled headers shared by the modules.
#
# Most of a file's compile time here is spent parsing headers: for a widget
# file of the player some nine tenths goes on Qt's and the standard
# library's headers before its own code. Each kind of module therefore
# shares one precompiled header, made once by a small host target and
# reused by every module of that kind (REUSE_FROM), so the build holds six
# of them rather than one per target:
#
#   std         modules without Qt (the engine)
#   qt_core     modules on Qt Core, Gui or Network without widgets
#   qt_widgets  modules on Qt Widgets
#
# each for libraries and, with GoogleTest's headers added, for test
# programs, which compile with other flags (-fPIE, JV_TEST_OPT_FLAGS in
# release builds).
# The headers are named relative to cmake/pch, so the generated header is
# the same in every clone and the compiler cache hits across clones.
# A precompiled header that does not fit a file is ignored by the compiler
# (-Winvalid-pch says so), which then reads the headers as text: a wrong
# choice costs time, never correctness. -DJV_PCH=OFF builds without them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT JV_FUZZ)
  set(jv_pch_default ON)
else()
  set(jv_pch_default OFF)
endif()
option(JV_PCH "Share precompiled headers between modules" ${jv_pch_default})

if(JV_PCH)
  # A header is only reused where the macros it could read are the same.
  # The threading libraries' pkg-config files give some modules _REENTRANT
  # (which the C++ compiler's default feature set already implies), so
  # every file gets it and one header serves them all.
  add_compile_definitions(_REENTRANT)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
  set(jv_pch_stub ${CMAKE_BINARY_DIR}/jv_pch_stub.cpp)
  if(NOT EXISTS ${jv_pch_stub})
    file(WRITE ${jv_pch_stub} "// The precompiled header hosts' one file.\n")
  endif()
  # jv_pch_host(<kind> <header> [<Qt target>]): the hosts of one kind.
  function(jv_pch_host kind header)
    add_library(jv_pch_${kind} OBJECT ${jv_pch_stub})
    target_include_directories(jv_pch_${kind} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch)
    target_link_libraries(jv_pch_${kind} PRIVATE ${ARGN})
    target_precompile_headers(jv_pch_${kind} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
    if(JV_BUILD_TESTS)
      add_library(jv_pch_${kind}_test OBJECT ${jv_pch_stub})
      set_target_properties(jv_pch_${kind}_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(jv_pch_${kind}_test PRIVATE -fPIE)
      if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
        target_compile_options(jv_pch_${kind}_test PRIVATE ${JV_TEST_OPT_FLAGS} $<$<CONFIG:RelWithDebInfo>:-g1>)
      endif()
      target_include_directories(jv_pch_${kind}_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch)
      target_link_libraries(jv_pch_${kind}_test PRIVATE ${ARGN} GTest::gmock GTest::gtest)
      target_precompile_headers(jv_pch_${kind}_test PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>"
        "$<$<COMPILE_LANGUAGE:CXX>:<jv_pch/test.h>>")
    endif()
  endfunction()
  jv_pch_host(std jv_pch/std.h)
  jv_pch_host(qt_core jv_pch/qt_core.h Qt6::Core)
  jv_pch_host(qt_widgets jv_pch/qt_widgets.h Qt6::Widgets)
endif()

# jv_use_pch(<target> <deps...>): the target reuses its kind's precompiled
# header, the kind read from the libraries it names.
function(jv_use_pch target)
  if(NOT JV_PCH)
    return()
  endif()
  set(kind std)
  foreach(d IN LISTS ARGN)
    if(d MATCHES "^Qt6::(Widgets|OpenGLWidgets)$")
      set(kind qt_widgets)
      break()
    elseif(d MATCHES "^Qt6::")
      set(kind qt_core)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  set(host jv_pch_${kind})
  if(type STREQUAL "EXECUTABLE")
    set(host jv_pch_${kind}_test)
  endif()
  # The headers are C++: C files of the target go without.
  get_target_property(sources ${target} SOURCES)
  foreach(s IN LISTS sources)
    if(s MATCHES "[.]c$")
      set_source_files_properties(${s} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch)
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()
