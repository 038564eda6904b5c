# Precompiled headers: the standard, JsonCpp, Qt and GoogleTest headers that most sources
# include are compiled once per build tree and kind of target instead of in every source file.
#
# Every C++ target of the tree gets them (torvex_precompile_headers(), called once after all
# folders are added), so a new library or test needs nothing of its own. Targets fall into four
# kinds by what they link: Qt's widgets or not (those compile with -fPIC, and the Qt headers
# need Qt's include folders), GoogleTest or not (its headers read GTEST_HAS_PTHREAD, which only
# its users define). Each kind compiles one header, in a target of its own, that the others
# reuse. A target with compile options of its own (the fuzz targets' instrumentation) compiles
# as before: a precompiled header is only valid for the flags it was made with.
#
# GCC checks the header against each user's flags (-Winvalid-pch: a mismatch is a warning and
# the sources compile without it); clang refuses a mismatched one outright.
#
# GCC before 13 does not keep a header's "#pragma GCC diagnostic" in its precompiled form, so
# libstdc++'s own silencing of three optimiser warnings inside std::string (char_traits.h) is
# lost and its false reports reach every optimised build; with those compilers the three are
# off in the optimised targets that use the header. Builds without it (a ccache build, by
# default) keep them.
#
# A compiler launcher (ccache) cannot cache a compilation that reads a precompiled header
# without relaxed settings of its own, and caches better than these headers save; so with one,
# the default is off. Sources still include what they use: the trees built without precompiled
# headers (a ccache build) catch a missing include.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(_torvex_pch_default OFF)
else()
  set(_torvex_pch_default ON)
endif()
option(TORVEX_PCH "Precompile the common standard, JsonCpp, Qt and GoogleTest headers"
       ${_torvex_pch_default})

# What GCC before 13 reports falsely from inside libstdc++ when its headers come precompiled
# (they run in optimised builds only).
set(_torvex_lost_warnings -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)

set(TORVEX_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map>
  <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <utility>
  <vector> <json/json.h>)
set(TORVEX_PCH_QT_HEADERS
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QCoreApplication> <QDialog> <QDir> <QFile>
  <QFont> <QFontMetrics> <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QMenu> <QPainter>
  <QPointer> <QPushButton> <QString> <QThread> <QTimer> <QWidget>)
set(TORVEX_PCH_TEST_HEADERS <gtest/gtest.h>)

# Sets <result> to TRUE when <target> links, directly or through any chain, a target whose name
# matches <pattern>.
function(_torvex_links_matching target pattern result)
  set(pending ${target})
  set(seen "")
  list(LENGTH pending left)
  while(left GREATER 0)
    list(POP_FRONT pending current)
    list(LENGTH pending left)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current MATCHES "${pattern}")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    torvex_direct_links(${current} links)
    list(APPEND pending ${links})
    list(LENGTH pending left)
  endwhile()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

function(_torvex_targets_below dir result)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _torvex_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

function(torvex_precompile_headers)
  if(NOT TORVEX_PCH)
    return()
  endif()
  get_property(default_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  set(pch_source ${PROJECT_BINARY_DIR}/torvex_pch/empty.cpp)
  file(CONFIGURE OUTPUT ${pch_source} CONTENT "// The precompiled headers' own target.\n")
  _torvex_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    # C sources would need a C header of their own; none of the shared targets mixes them.
    if(NOT sources MATCHES "\\.cpp(;|$)" OR sources MATCHES "\\.c(;|$)" OR
       NOT options STREQUAL default_options)
      continue()
    endif()
    _torvex_links_matching(${target} "^Qt6?::Widgets$" qt)
    _torvex_links_matching(${target} "^GTest::" test)
    if(NOT qt)
      # Qt without its widgets (-fPIC, Qt's include folders): too few sources for a kind of
      # their own.
      _torvex_links_matching(${target} "^Qt6?::" some_qt)
      if(some_qt)
        continue()
      endif()
    endif()
    set(kind torvex_pch)
    set(headers ${TORVEX_PCH_STD_HEADERS})
    set(links PkgConfig::JSONCPP)
    if(qt)
      string(APPEND kind _qt)
      list(APPEND headers ${TORVEX_PCH_QT_HEADERS})
      list(APPEND links Qt6::Widgets)
    endif()
    if(test)
      string(APPEND kind _test)
      list(APPEND headers ${TORVEX_PCH_TEST_HEADERS})
      list(APPEND links GTest::gtest)
    endif()
    if(NOT TARGET ${kind})
      add_library(${kind} OBJECT ${pch_source})
      set_target_properties(${kind} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
      target_link_libraries(${kind} PRIVATE ${links})
      target_precompile_headers(${kind} PRIVATE ${headers})
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${kind})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE
        "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:${_torvex_lost_warnings}>")
    endif()
  endforeach()
endfunction()
