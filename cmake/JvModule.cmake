# jv_module(<target> LABELS s8 [s9 ...] [DEPS lib ...] [TEST_DEPS lib ...]
#           [SOURCES f.cpp ...] [TESTS f_test.cpp ...] [NO_GLOB] [TEST_MAIN lib]
#           [EXCLUDE f.cpp ...] [FOLDERS dir ...])
#
# One static library per module. Unless NO_GLOB is given, the sources are every
# *.cpp / *.c in the calling folder, and the tests every *_test.cpp there, so
# adding a file to a module needs no edit here. The test executable is
# <target>_test; each GoogleTest case becomes one CTest test carrying LABELS.
# TEST_MAIN names the library that provides the test program's main (the
# player's modules use one that sets up a QCoreApplication); by default it is
# GoogleTest's own. EXCLUDE names files of the folder (relative to it) that
# the glob must leave out, for a file built by another target. FOLDERS names
# further folders whose library files (not their tests) the module globs the
# same way: one library whose classes sit in several folders and call each
# other both ways. Such a folder's tests stay a program of their own
# (jv_module_tests in the folder). A module whose folder lies below an
# include base (jv_include_base, further down) gets an include root over its
# folders; INCLUDES names further public include folders.
function(jv_module target)
  cmake_parse_arguments(M "NO_GLOB" "TEST_MAIN" "LABELS;DEPS;TEST_DEPS;SOURCES;TESTS;INCLUDES;EXCLUDE;FOLDERS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT M_NO_GLOB)
    file(GLOB all_src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    file(GLOB test_src CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_test_util.cpp)
    list(TRANSFORM M_EXCLUDE PREPEND ${dir}/)
    list(REMOVE_ITEM all_src ${test_src} ${M_EXCLUDE} "")
    list(REMOVE_ITEM test_src ${M_EXCLUDE} "")
    list(APPEND M_SOURCES ${all_src})
    list(APPEND M_TESTS ${test_src})
    foreach(more IN LISTS M_FOLDERS)
      cmake_path(ABSOLUTE_PATH more BASE_DIRECTORY ${dir} NORMALIZE)
      file(GLOB more_src CONFIGURE_DEPENDS ${more}/*.cpp ${more}/*.c)
      file(GLOB more_test CONFIGURE_DEPENDS ${more}/*_test.cpp ${more}/*_test_util.cpp)
      list(REMOVE_ITEM more_src ${more_test} "")
      list(APPEND M_SOURCES ${more_src})
    endforeach()
  endif()
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${M_INCLUDES})
  jv_include_base_of(${dir} bases)
  if(bases)
    set(folders ${dir})
    foreach(more IN LISTS M_FOLDERS)
      cmake_path(ABSOLUTE_PATH more BASE_DIRECTORY ${dir} NORMALIZE)
      list(APPEND folders ${more})
    endforeach()
    jv_include_root(${target} FOLDERS ${folders})
  endif()
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  jv_use_pch(${target} ${M_DEPS})
  if(M_TESTS)
    set(main "")
    if(M_TEST_MAIN)
      set(main TEST_MAIN ${M_TEST_MAIN})
    endif()
    jv_module_tests(${target}_test ${target} NO_GLOB LABELS ${M_LABELS} DEPS ${M_DEPS}
      TEST_DEPS ${M_TEST_DEPS} TESTS ${M_TESTS} ${main})
  endif()
endfunction()

# jv_module_tests(<program> <library> LABELS s8 [s9 ...] [DEPS lib ...]
#                 [TEST_DEPS lib ...] [TESTS f_test.cpp ...] [NO_GLOB] [TEST_MAIN lib])
#
# A module folder's test program: every *_test.cpp and *_test_util.cpp of
# the calling folder (unless NO_GLOB) and TESTS, linked with the library,
# run in the folder. jv_module makes its own folder's; a folder whose
# library files belong to a module of another folder (jv_module FOLDERS)
# makes its tests' with this.
# DEPS are the library's, for the precompiled header's kind.
function(jv_module_tests program library)
  cmake_parse_arguments(M "NO_GLOB" "TEST_MAIN" "LABELS;DEPS;TEST_DEPS;TESTS" ${ARGN})
  if(NOT JV_BUILD_TESTS)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT M_NO_GLOB)
    file(GLOB test_src CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_test_util.cpp)
    list(APPEND M_TESTS ${test_src})
  endif()
  if(NOT M_TEST_MAIN)
    set(M_TEST_MAIN GTest::gtest_main)
  endif()
  add_executable(${program} ${M_TESTS})
  target_link_libraries(${program} PRIVATE ${library} ${M_TEST_DEPS} GTest::gmock ${M_TEST_MAIN}
    jv_test_paths jv_shared_instance_reset)
  jv_use_pch(${program} ${M_DEPS} ${M_TEST_DEPS})
  gtest_discover_tests(${program}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${JV_TEST_DISCOVERY_TIMEOUT}
    WORKING_DIRECTORY ${dir})
  jv_test_labels(${program} "${M_LABELS}")
endfunction()

# The slow end-to-end tests: whole downloads through the real engine from
# local servers, children killed in the middle of a download, programs and
# windows under Xvfb. Each test of these suites carries the label "e2e" and
# takes one slot of the resource "e2e", so that scripts/run-tests.sh (which
# gives ctest a resource file with fewer such slots than jobs) never runs
# more of them at once than the machine bears, while the quick tests go on
# beside them. Plain `ctest` without a resource file ignores the slots.
set(JV_E2E_SUITES
  P2spDownloadTest CidDownloadTest HLSDownloadTest HLSLocalPlayTest VodTaskPlayTest
  QJCrashTest QJEndToEndTest QJSingleOriginTest EngineSpeedLimitDownloadTest AdaptiveDownloadTest
  QJStatEndToEndTest
  DazDownloadTest DazNextProcessTest DazDeleteCrashTest DazFullDiskTest DazRealEngineTest
  DazStoreApiTest DazFilesAtRestTest DataManagerCrashTest DownloadFileCrashTest
  ControlBarScreenshots ControlsScreenshots CastViewScreenshots OrbPlayerWindow JivPlayerProcessTest MakeRunTest
  MiniWindowScreenshots MiniPlaybackTest PlaylistScreenshots WindowUnderWm
  PointerUnderWm
  P2spTryFixHubTest
  AdaptiveIndexHubTest
  CaptureRecordingUnderX
  VodPlayTaskTest CloudPlayProcessTest
  QstpVodTaskTest
  CorvekitPeerEngineSeedTest
  P2pPeerDownloadTest DazPeerResourceTest PeerEngineSeedTest)

# The end-to-end suites that keep the processor busy themselves (players
# drawing under Xvfb on the software rasterizer, media encoders): each of
# their tests takes a slot and one of the resource "busy", of which
# scripts/run-tests.sh gives one per four jobs (one on a 2-core machine,
# where they so never run beside one another). An entry may name one test
# (suite.test) of a suite whose other tests mostly wait: the cloud play kill
# test runs its player offscreen and waits on a slow origin (about 2 s of
# processor time in 30 s).
set(JV_E2E_HEAVY_SUITES
  ControlBarScreenshots ControlsScreenshots CastViewScreenshots OrbPlayerWindow JivPlayerProcessTest MakeRunTest
  MiniWindowScreenshots MiniPlaybackTest PlaylistScreenshots CaptureRecordingUnderX
  CloudPlayProcessTest.AnExpiringLinkIsRefreshedOverTheBusAndPlayEndsFromTheCompletedCacheFile WindowUnderWm
  PointerUnderWm)

# The roles that a test runs in a child process of its own (killed in the
# middle, in a mount namespace, under Xvfb), each named by its suite or by
# suite.test: never a test by itself (run alone it only skips), so CTest lists
# it as disabled rather than counting a skip. scripts/run-tests.sh fails on a
# skip of any test that has not the label "may-skip": a new child role goes
# here.
set(JV_CHILD_ROLES
  HLSCrashChild P2spKilledChild P2spTryFixChild QJCrashChild DazChildProcess DazDeleteChild DazCreateChild
  DazDownloadTest.FullDiskChild DazDownloadTest.WriteFailsMidDownloadChild
  DazDownloadTest.WriteFailsThenRestartChild DazDownloadTest.DiskFillsChild DazDiskFillsEngine
  WindowUnderX PanoramaUnderX AnimatedImageWriterChild CaptureRecordingUnderXChild SubtitleCacheChild
  CastViewShotsUnderX ControlBarShotsUnderX ControlsShotsUnderX MainMenuShotsUnderX MiniWindowShotsUnderX
  PlaylistShotsUnderX SettingTabShotsUnderX SidePanelShotsUnderX TopBarShotsUnderX TouchBarShotsUnderX
  WindowUnderWmChild
  PointerUnderWmChild)

# The tests that need more than the loopback device and files of their own,
# and so may skip where that is missing (each prints why): root for a mount
# namespace or for acting as another user, a file system with direct writes,
# user attributes or a second mount, a network interface other than loopback,
# a kernel's UDP segmentation, a desktop that moves the pointer or has
# another font. They carry the label "may-skip"; a skip of any other test
# fails scripts/run-tests.sh. (Tests added with add_test name the label
# themselves.)
set(JV_MAY_SKIP
  DazFullDiskTest DazWriteFailsTest DazWriteFailsRestartTest DazDiskFillsTest SharedTemporaryFolder
  MappedWriterTest.AFullFileSystemFailsTheReservationNeverTheMapping
  DirectWriteTest CommonTagsTest FileRenameMoveTest WindowRenameTest DazMigrateTest.MoveAcrossFileSystems
  PtlApiTest.TheProductSetStarts PtlApiTest.UdtThroughTheSuperNode PtlEnvSuperNodeTest PtlPassiveBrokerTest
  PtlUdpBatchTest.ASegmentedMessage
  WindowPanoramaTest.PointerIsTheHand WindowPanelsTest.ThemeChangeDraws NSFontTest.SystemFontOfTheWeight)

# jv_test_labels(<test program> "<label>[;<label>...]"): after GoogleTest
# discovery, gives every test of the program the labels, and the tests of
# JV_E2E_SUITES also "e2e" and their resource slot. (Labels are set after
# discovery: a list passed through gtest_discover_tests' PROPERTIES keeps
# only its first entry.)
function(jv_test_labels test_target labels)
  list(JOIN JV_E2E_SUITES "|" suites)
  set(heavy "")
  foreach(name IN LISTS JV_E2E_HEAVY_SUITES)
    string(REPLACE "." "[.]" name "${name}")
    list(APPEND heavy "${name}")
  endforeach()
  list(JOIN heavy "|" heavy)
  set(roles "")
  foreach(role IN LISTS JV_CHILD_ROLES)
    if(role MATCHES "[.]")
      string(REPLACE "." "[.]" role "${role}")
      list(APPEND roles "${role}")
    else()
      list(APPEND roles "${role}[.]")
    endif()
  endforeach()
  list(JOIN roles "|" roles)
  set(may "")
  foreach(name IN LISTS JV_MAY_SKIP)
    if(name MATCHES "[.]")
      string(REPLACE "." "[.]" name "${name}")
      list(APPEND may "${name}")
    else()
      list(APPEND may "${name}[.]")
    endif()
  endforeach()
  list(JOIN may "|" may)
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${test_target}_labels.cmake)
  # The end-to-end tests also get a cost, so that a first run (no timings
  # of an earlier one in the build tree yet) starts them first and the
  # quick tests fill the other jobs beside them, instead of leaving the
  # slowest to the end one after another.
  file(WRITE ${labels_file}
    "foreach(t IN LISTS ${test_target}_TESTS)\n"
    "  set(l \"${labels}\")\n"
    "  if(t MATCHES \"^([A-Za-z0-9_]+/)?(${may})\")\n"
    "    list(APPEND l may-skip)\n"
    "  endif()\n"
    "  if(t MATCHES \"^([A-Za-z0-9_]+/)?(${roles})\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"\${l}\" DISABLED TRUE)\n"
    "  elseif(t MATCHES \"^(${heavy})([.]|\$)\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"\${l};e2e\" RESOURCE_GROUPS \"e2e:1,busy:1\" COST 200)\n"
    "  elseif(t MATCHES \"^(${suites})[.]\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"\${l};e2e\" RESOURCE_GROUPS \"e2e:1\" COST 100)\n"
    "  else()\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"\${l}\")\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# Include roots.
#
# The project's files include each other by paths relative to a few bases:
# "utility/thread_manager.h" below daz/dl_downloadlib, "common/daz_str.h"
# below daz, "Corvekit/DAZApi.h", "platform/Paths.h" and
# "bridge/transport/endpoint.h" below the repository, "JVPublic/Common.h"
# below frameworks, "Main/AppDelegate.h" below JivPlayer. One include
# folder per base would show every library's headers to every file. Instead each
# library has a root of its own, <build>/include-roots/<library>, holding its
# folders under their paths relative to their base, each a link to the
# source folder (made at configure time). The root is the library's public
# include folder: a file sees its own library's folders and, through CMake's
# usage requirements, those of the libraries its library links, and no
# other, so an include of a library that is not declared fails to compile.
# The includes read as before, the headers stay where they are (the
# compiler, the debugger and the dependency files name them through the
# link), and a header added to a folder is seen at once.
#
# A folder that holds another library's folder (daz/ptl holds the
# transport's) is linked entry by entry, without the other library's: those
# links follow the folder's entries at each configure, and a file added to
# the folder makes the next build configure again.

# jv_include_base(<base> [FOR <folder>]): libraries whose folders lie below
# <folder> (by default <base> itself) include by paths relative to <base>;
# jv_module gives each such library its root.
function(jv_include_base base)
  cmake_parse_arguments(B "" "FOR" "" ${ARGN})
  if(NOT B_FOR)
    set(B_FOR ${base})
  endif()
  set_property(GLOBAL APPEND PROPERTY JV_INCLUDE_BASES "${B_FOR}|${base}")
endfunction()

# The bases that `path` is included from (those whose jv_include_base
# folder holds it: a file below daz/dl_downloadlib is included relative to
# it or, now and then, to daz), or "" when none holds it.
function(jv_include_base_of path out)
  get_property(bases GLOBAL PROPERTY JV_INCLUDE_BASES)
  set(found "")
  foreach(entry IN LISTS bases)
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 base)
    cmake_path(IS_PREFIX folder "${path}" NORMALIZE inside)
    if(inside)
      list(APPEND found ${base})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# jv_include_root(<target> [INTERFACE] [FOLDERS dir ...] [FILES file ...]):
# the target's root shows the folders, or single files of a folder (a
# header-only face such as a C API, a library sharing its folder with
# another), to the target and to everything that links it (INTERFACE: to
# those alone, for a header-only target).
function(jv_include_root target)
  cmake_parse_arguments(R "INTERFACE" "" "FOLDERS;FILES" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  foreach(kind FOLDERS FILES)
    foreach(p IN LISTS R_${kind})
      cmake_path(ABSOLUTE_PATH p BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
      string(REGEX REPLACE "/$" "" p "${p}")
      jv_include_base_of(${p} bases)
      if(NOT bases)
        message(FATAL_ERROR "jv_include_root(${target}): no include base holds ${p}")
      endif()
      foreach(base IN LISTS bases)
        set_property(GLOBAL APPEND PROPERTY JV_INCLUDE_ROOT_ENTRIES "${target}|${kind}|${p}|${base}")
      endforeach()
    endforeach()
  endforeach()
  if(R_INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
  get_property(deferred GLOBAL PROPERTY JV_INCLUDE_ROOTS_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY JV_INCLUDE_ROOTS_DEFERRED TRUE)
    # Made once every library has named its folders: which folder holds
    # another library's is known only then.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL jv_make_include_roots)
  endif()
endfunction()

# A link at `link` (in the build folder) to `to`, left alone when it is
# already one; a folder of links made there before gives way to it.
function(jv_link to link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} now)
    if(now STREQUAL to)
      return()
    endif()
  endif()
  cmake_path(GET link PARENT_PATH parent)
  file(MAKE_DIRECTORY ${parent})
  # Never through a link into the tree: the link would land in a source
  # folder.
  file(REAL_PATH ${parent} real_parent)
  file(REAL_PATH ${CMAKE_BINARY_DIR} real_build)
  cmake_path(IS_PREFIX real_build "${real_parent}" NORMALIZE in_build)
  if(NOT in_build)
    message(FATAL_ERROR "jv_link: ${link} lies in the tree (${real_parent})")
  endif()
  if(IS_DIRECTORY ${link} AND NOT IS_SYMLINK ${link})
    file(REMOVE_RECURSE ${link})
  endif()
  file(CREATE_LINK ${to} ${link} SYMBOLIC)
endfunction()

# jv_nested(<folder> HOLDS|IN <folders> <out>): whether <folder> holds one
# of <folders> (HOLDS) or lies in one of them (IN), itself left aside.
function(jv_nested folder how folders out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(o IN LISTS folders)
    if(how STREQUAL "HOLDS")
      cmake_path(IS_PREFIX folder "${o}" NORMALIZE nested)
    else()
      cmake_path(IS_PREFIX o "${folder}" NORMALIZE nested)
    endif()
    if(nested AND NOT o STREQUAL folder)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The folder `from` at `link`: one link, or, where it holds one of the
# folders `others`, a folder of links to its entries without those.
function(jv_link_folder from link others)
  jv_nested(${from} HOLDS "${others}" holds)
  if(NOT holds)
    jv_link(${from} ${link})
    return()
  endif()
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
  file(MAKE_DIRECTORY ${link})
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${from}/*)
  foreach(e IN LISTS entries)
    cmake_path(GET e FILENAME name)
    if(e IN_LIST others)
      if(IS_SYMLINK ${link}/${name})
        file(REMOVE ${link}/${name})
      endif()
    elseif(IS_DIRECTORY ${e})
      jv_link_folder(${e} ${link}/${name} "${others}")
    else()
      jv_link(${e} ${link}/${name})
    endif()
  endforeach()
endfunction()

function(jv_make_include_roots)
  get_property(entries GLOBAL PROPERTY JV_INCLUDE_ROOT_ENTRIES)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" e "${entry}")
    list(GET e 0 target)
    list(GET e 1 kind)
    list(GET e 2 path)
    list(GET e 3 base)
    file(RELATIVE_PATH rel ${base} ${path})
    set(link ${CMAKE_BINARY_DIR}/include-roots/${target}/${rel})
    if(kind STREQUAL "FILES")
      jv_link(${path} ${link})
      continue()
    endif()
    # The other libraries' folders: left out of this one's.
    set(others "")
    foreach(other IN LISTS entries)
      string(REPLACE "|" ";" o "${other}")
      list(GET o 0 other_target)
      list(GET o 1 other_kind)
      list(GET o 2 other_path)
      if(NOT other_target STREQUAL target AND other_kind STREQUAL "FOLDERS")
        list(APPEND others ${other_path})
      endif()
    endforeach()
    jv_link_folder(${path} ${link} "${others}")
  endforeach()
endfunction()
