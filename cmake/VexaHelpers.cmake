# vexa_add_library(<name> [SUBDIRS <folders>...] [DEPS <targets>...])
# A static library from every .cpp/.c in the current folder and in each folder named by SUBDIRS
# (relative to the current one; one level each, not recursive); headers are included as
# "<subsystem>/x.h" or "<subsystem>/<folder>/x.h".
function(vexa_add_library name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub IN LISTS ARG_SUBDIRS)
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
      message(FATAL_ERROR "vexa_add_library(${name}): no folder ${sub}")
    endif()
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    # The Qt libraries (those that run moc) parse Qt's headers in every file: they get a precompiled
    # header of their own (VEXA_PCH). The others parse little, and building one would cost more.
    if(VEXA_PCH AND CMAKE_AUTOMOC)
      target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/lib_pch.h)
    endif()
  else()
    # A subsystem whose first module has not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vexa_add_tests(DEPS <targets>... [ENV <VAR=value>...] [LABELS <labels>...] [WIDGETS]
#                [SOURCES <files>...] [EXCLUDE <files>...] [LAUNCHER <command>...]
#                [ONE_THREAD <programs>...])
# One test program per tests/<subsystem>/test_*.cpp (or per file of SOURCES, less those of EXCLUDE),
# each registered with CTest under its file name. WIDGETS links the shared main that creates the
# QApplication and runs the program on the offscreen platform; LAUNCHER runs it through that command
# (the program's path comes last). The programs of ONE_THREAD start no thread: the TSan build, which
# can find nothing in them, leaves them out, and the builds without a sanitizer end them at their
# first thread (tests/thread_guard.cpp) so that the list stays true.
function(vexa_add_tests)
  cmake_parse_arguments(ARG "WIDGETS" "" "DEPS;ENV;LABELS;SOURCES;EXCLUDE;LAUNCHER;ONE_THREAD" ${ARGN})
  if(ARG_SOURCES)
    set(tests ${ARG_SOURCES})
  else()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE)
    get_filename_component(ex ${ex} ABSOLUTE)
    list(REMOVE_ITEM tests ${ex})
  endforeach()
  if(ARG_WIDGETS)
    set(main vexa_widget_test_main)
  else()
    set(main GTest::gtest_main)
  endif()
  set(pch_owner "")
  list(LENGTH tests tests_count)
  set(names "")
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    list(APPEND names ${name})
  endforeach()
  foreach(name IN LISTS ARG_ONE_THREAD)
    if(NOT name IN_LIST names)
      message(FATAL_ERROR "ONE_THREAD names ${name}, which is not a test program of this call")
    endif()
  endforeach()
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    set(one_thread FALSE)
    if(name IN_LIST ARG_ONE_THREAD)
      set(one_thread TRUE)
      if(VEXA_SANITIZE STREQUAL "thread")
        continue()
      endif()
    endif()
    add_executable(${name} ${src})
    # The programs of one call share a precompiled header (VEXA_PCH) of the system headers every
    # test parses (tests/test_pch.h): the first program builds it, the others load it. A call of a
    # few programs would spend more on building it than it saves.
    if(VEXA_PCH AND tests_count GREATER_EQUAL 5)
      if(pch_owner)
        target_precompile_headers(${name} REUSE_FROM ${pch_owner})
      else()
        target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/test_pch.h)
        set(pch_owner ${name})
      endif()
    endif()
    # moc runs only for a test that declares a QObject of its own: an automoc step on every test
    # program of a folder costs a scan, a compiler run for moc's predefined macros and a compile of
    # an empty mocs file each, for nothing.
    file(STRINGS ${src} qobjects REGEX "Q_OBJECT|Q_GADGET")
    if(qobjects)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    else()
      set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${name} PRIVATE ${VEXA_TEST_PROGRAM_OPTIONS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${main} GTest::gmock Threads::Threads)
    if(TARGET vexa_net_guard)
      target_link_libraries(${name} PRIVATE vexa_net_guard)
    endif()
    add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
    set(env "TZ=Asia/Shanghai" ${ARG_ENV})
    if(one_thread AND NOT VEXA_SANITIZE)
      list(APPEND env "VEXA_TEST_ONE_THREAD=1")
    endif()
    if(ARG_WIDGETS)
      list(APPEND env "QT_QPA_PLATFORM=offscreen")
      # The English that widget tests check texts against, read from the source as it stands.
      target_compile_definitions(${name} PRIVATE VEXA_APP_TS_FILE="${CMAKE_SOURCE_DIR}/src/app/language_zh_EN.ts")
    endif()
    if(VEXA_SANITIZE STREQUAL "address")
      list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/.ci/lsan.supp"
                      "ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1"
                      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    elseif(VEXA_SANITIZE STREQUAL "thread")
      list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/.ci/tsan.supp")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300 LABELS "${ARG_LABELS}")
  endforeach()
endfunction()

# vexa_add_forms(<target>)
# Runs uic on every Designer form (.ui) of the current folder and adds the "ui_<form>.h" headers to
# the target. Used instead of AUTOUIC, which takes any included "ui_*.h" for a form's header and so
# fails on the widget helpers "ui/ui_util.h", "ui/ui_modal.h" and "ui/ui_cursor.h".
function(vexa_add_forms target)
  file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  if(forms)
    qt5_wrap_ui(headers ${forms})
    target_sources(${target} PRIVATE ${headers})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# vexa_line_tables_only()
# In the current folder and the folders it adds: debug info cut down to line tables and function
# names (-g1) where the build type asks for debug info. That is all a failing test's or a sanitizer
# report's stack trace needs, and full debug info of the test code was about half of its compile
# time. A macro, so that the flags change in the caller's scope.
macro(vexa_line_tables_only)
  foreach(_lang C CXX)
    foreach(_cfg DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${_lang}_FLAGS_${_cfg} "${CMAKE_${_lang}_FLAGS_${_cfg}}")
    endforeach()
  endforeach()
endmacro()

# vexa_fast_linker()
# In the current folder and the folders it adds: programs linked with lld, or else gold, where the
# compiler can use it. The ~200 test programs and benchmarks each link the static libraries whole;
# gold links them in about half the time of the default linker, and lld in about two thirds of
# gold's. The test network guard's interposition holds under both (test_net_guard checks a call
# from a shared library).
macro(vexa_fast_linker)
  include(CheckCXXSourceCompiles)
  if(NOT DEFINED VEXA_LLD_WORKS)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld)
    check_cxx_source_compiles("int main() { return 0; }" VEXA_LLD_WORKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
  endif()
  if(NOT VEXA_LLD_WORKS AND NOT DEFINED VEXA_GOLD_WORKS)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=gold)
    check_cxx_source_compiles("int main() { return 0; }" VEXA_GOLD_WORKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
  endif()
  if(VEXA_LLD_WORKS)
    # Ninja already runs a link per core: lld's own threads would only fight them for the cores
    # (seven test programs linked two at a time on two cores: 1.56 s with them, 1.31 s without).
    add_link_options(-fuse-ld=lld -Wl,--threads=1)
  elseif(VEXA_GOLD_WORKS)
    add_link_options(-fuse-ld=gold)
  endif()
endmacro()

# vexa_split_test(<test> <part> <gtest pattern> [TIMEOUT <s>] [COST <n>])
# Runs the cases of the test program <test> that match the pattern as a ctest entry of their own,
# <test>_<part>, and leaves them out of <test>: a program whose few cases wait out a station's full
# reply time-out stays within a third of its time-out, and those cases keep the fixtures they share
# with the others.
function(vexa_split_test test part pattern)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  get_test_property(${test} ENVIRONMENT env)
  list(FILTER env EXCLUDE REGEX "^GTEST_FILTER=")
  get_test_property(${test} LABELS labels)
  add_test(NAME ${test}_${part} COMMAND $<TARGET_FILE:${test}> --gtest_filter=${pattern})
  set_tests_properties(${test}_${part} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
  if(labels)
    set_tests_properties(${test}_${part} PROPERTIES LABELS "${labels}")
  endif()
  if(ARG_COST)
    set_tests_properties(${test}_${part} PROPERTIES COST ${ARG_COST})
  endif()
  # The program's own entry runs every case no part has taken.
  get_property(taken GLOBAL PROPERTY VEXA_SPLIT_${test})
  list(APPEND taken ${pattern})
  set_property(GLOBAL PROPERTY VEXA_SPLIT_${test} "${taken}")
  list(JOIN taken ":" left_out)
  list(APPEND env "GTEST_FILTER=-${left_out}")
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}")
endfunction()
