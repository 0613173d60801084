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
# (jv_module_tests in the folder).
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
    DISCOVERY_MODE PRE_TEST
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
  P2spTryFixHubTest
  AdaptiveIndexHubTest
  CaptureRecordingUnderX
  VodPlayTaskTest CloudPlayProcessTest
  QstpVodTaskTest
  CorvekitPeerEngineSeedTest
  P2pPeerDownloadTest DazPeerResourceTest PeerEngineSeedTest)

# The end-to-end suites that keep the processor busy themselves (players
# drawing under Xvfb on the software rasterizer, media encoders): each of
# their tests takes two slots and one of the resource "busy", of which
# scripts/run-tests.sh gives one per four jobs (one on a 2-core machine,
# where they so never run beside one another).
set(JV_E2E_HEAVY_SUITES
  ControlBarScreenshots ControlsScreenshots CastViewScreenshots OrbPlayerWindow JivPlayerProcessTest MakeRunTest
  MiniWindowScreenshots MiniPlaybackTest PlaylistScreenshots CaptureRecordingUnderX CloudPlayProcessTest WindowUnderWm)

# The roles that a test runs in a child process of its own (killed in the
# middle, in a mount namespace, under Xvfb), each named by its suite or by
# suite.test: never a test by itself (run alone it only skips), so CTest lists
# it as disabled rather than counting a skip. scripts/run-tests.sh fails on a
# skip of any test that has not the label "may-skip": a new child role goes
# here.
set(JV_CHILD_ROLES
  HLSCrashChild P2spKilledChild P2spTryFixChild QJCrashChild DazChildProcess DazDeleteChild DazCreateChild
  DazDownloadTest.FullDiskChild DazDownloadTest.WriteFailsMidDownloadChild
  WindowUnderX PanoramaUnderX AnimatedImageWriterChild CaptureRecordingUnderXChild SubtitleCacheChild
  CastViewShotsUnderX ControlBarShotsUnderX ControlsShotsUnderX MainMenuShotsUnderX MiniWindowShotsUnderX
  PlaylistShotsUnderX SettingTabShotsUnderX SidePanelShotsUnderX TopBarShotsUnderX TouchBarShotsUnderX
  WindowUnderWmChild)

# The tests that need more than the loopback device and files of their own,
# and so may skip where that is missing (each prints why): root for a mount
# namespace or for acting as another user, a file system with direct writes,
# user attributes or a second mount, a network interface other than loopback,
# a kernel's UDP segmentation, a desktop that moves the pointer or has
# another font. They carry the label "may-skip"; a skip of any other test
# fails scripts/run-tests.sh. (Tests added with add_test name the label
# themselves.)
set(JV_MAY_SKIP
  DazFullDiskTest DazWriteFailsTest SharedTemporaryFolder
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
  list(JOIN JV_E2E_HEAVY_SUITES "|" heavy)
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
    "  elseif(t MATCHES \"^(${heavy})[.]\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"\${l};e2e\" RESOURCE_GROUPS \"e2e:2,busy:1\" COST 200)\n"
    "  elseif(t MATCHES \"^(${suites})[.]\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"\${l};e2e\" RESOURCE_GROUPS \"e2e:1\" COST 100)\n"
    "  else()\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"\${l}\")\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
