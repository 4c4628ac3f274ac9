# Qt's headers precompiled once for the targets that use the same Qt modules, where it pays:
# the tests, each of which parses <QtTest> (all of QtCore), and the widget code with its many
# widget headers. Every target reaching the same modules is compiled with the same definitions,
# so one header serves them. Where a file includes a few of QtCore's headers, loading all of
# them precompiled (130 MB) costs more than parsing its own, so the rest have none.
# GCC and clang; -DKR508_PRECOMPILE=OFF builds without.
#
#   kr508_precompile_qt()   called in the top directory once every target exists
option(KR508_PRECOMPILE "Precompile Qt's headers" ON)

# The Qt modules whose definitions a target is compiled with, as QT_<MODULE>_LIB names them,
# into var: those of its own links and, through them, of their interface links (not the
# link-only ones, whose usage requirements do not pass).
function(kr508_qt_modules var target)
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  kr508_qt_modules_of(modules "${links}")
  set(${var} "${modules}" PARENT_SCOPE)
endfunction()

function(kr508_qt_modules_of var links)
  set(modules "")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "::@\\(.*\\)$" "" link "${link}")
    if(link MATCHES "^Qt5::(Core|Gui|Widgets|Test|Network|SerialPort)$")
      string(TOUPPER "${CMAKE_MATCH_1}" module)
      if(module STREQUAL "TEST")
        set(module TESTLIB)
      endif()
      list(APPEND modules ${module})
    elseif(TARGET "${link}" AND NOT link MATCHES "^Qt5::")
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      get_property(known GLOBAL PROPERTY "kr508_qt_interface_${link}" SET)
      if(NOT known)
        # Set first, so a cycle of links ends.
        set_property(GLOBAL PROPERTY "kr508_qt_interface_${link}" "")
        get_target_property(interface ${link} INTERFACE_LINK_LIBRARIES)
        if(interface)
          kr508_qt_modules_of(below "${interface}")
          set_property(GLOBAL PROPERTY "kr508_qt_interface_${link}" "${below}")
        endif()
      endif()
      get_property(below GLOBAL PROPERTY "kr508_qt_interface_${link}")
      list(APPEND modules ${below})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  list(SORT modules)
  set(${var} "${modules}" PARENT_SCOPE)
endfunction()

# Every target defined in dir and below it, into var.
function(kr508_all_targets var dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kr508_all_targets(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

function(kr508_precompile_qt)
  if(NOT KR508_PRECOMPILE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" OR NOT KR508_BUILD_APP)
    return()
  endif()
  kr508_all_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    # Left to themselves: the Python modules (hidden symbols, no Qt keywords) and Tango's
    # server, whose headers would come after Qt's keyword macros.
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR visibility OR reused OR target STREQUAL "kr508-tango")
      continue()
    endif()
    kr508_qt_modules(modules ${target})
    # Clang reads a precompiled header lazily, so there the whole modules pay everywhere.
    if(NOT "CORE" IN_LIST modules OR (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang"
                                      AND NOT "TESTLIB" IN_LIST modules
                                      AND NOT "WIDGETS" IN_LIST modules))
      continue()
    endif()
    # Only the definitions Qt's headers test tell one header from another: <QtTest> includes
    # the parts for Qt Network, Gui and Widgets when they are linked (Widgets brings Gui).
    set(key CORE)
    foreach(module GUI NETWORK TESTLIB WIDGETS)
      if(module IN_LIST modules AND (NOT module STREQUAL "NETWORK" OR "TESTLIB" IN_LIST modules)
         AND (NOT module STREQUAL "GUI" OR NOT "WIDGETS" IN_LIST modules))
        list(APPEND key ${module})
      endif()
    endforeach()
    # The network's few tests (nine files) gain less than a header of their own costs.
    if("NETWORK" IN_LIST key AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      continue()
    endif()
    list(JOIN key "_" name)
    string(TOLOWER "kr508_pch_${name}" host)
    if(NOT TARGET ${host})
      kr508_pch_host(${host} "${key}")
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${host})
  endforeach()
endfunction()

# One object library that precompiles the module headers of modules, with their definitions.
function(kr508_pch_host host modules)
  set(source ${CMAKE_BINARY_DIR}/precompile/${host}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled header's own translation unit.\n")
  endif()
  add_library(${host} OBJECT ${source})
  set(headers "")
  set(libs "")
  foreach(module IN LISTS modules)
    # Back from the definition's name to the package's (QT_TESTLIB_LIB is Qt5::Test).
    set(component ${module})
    foreach(name Core Gui Widgets Test Network)
      string(TOUPPER "${name}" upper)
      if(upper STREQUAL module OR (name STREQUAL "Test" AND module STREQUAL "TESTLIB"))
        set(component ${name})
      endif()
    endforeach()
    # Imported targets are seen only in the directory that found them.
    find_package(Qt5 REQUIRED COMPONENTS ${component})
    list(APPEND libs Qt5::${component})
  endforeach()
  # The headers most included: all of <QtTest> in a test; with GCC, whose precompiled header
  # is loaded whole, the widgets' most used, not the whole module (over 200 MB precompiled,
  # slower to load than a file's few).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND headers <QtCore/QtCore>)
    if("WIDGETS" IN_LIST modules)
      list(APPEND headers <QtWidgets/QtWidgets>)
    endif()
    if("TESTLIB" IN_LIST modules)
      list(APPEND headers <QtTest/QtTest>)
    endif()
  elseif("TESTLIB" IN_LIST modules)
    list(APPEND headers "<QtTest/QtTest>")
  else()
    list(APPEND headers <QByteArray> <QDir> <QFile> <QJsonDocument> <QJsonObject> <QObject>
         <QString> <QStringList> <QTimer> <QVector>)
  endif()
  if("WIDGETS" IN_LIST modules AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND headers <QAction> <QApplication> <QCheckBox> <QComboBox> <QLabel> <QLineEdit>
         <QMenu> <QMenuBar> <QPlainTextEdit> <QPushButton> <QTableWidget> <QVBoxLayout>)
  endif()
  target_link_libraries(${host} PRIVATE ${libs})
  foreach(header IN LISTS headers)
    target_precompile_headers(${host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
endfunction()
