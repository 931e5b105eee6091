# The timeline picture: layout and trace reading need no Qt; the SVG is read
# back with Qt's XML reader.
mp_add_test(timeline_test
  SOURCES timeline/layout_test.cpp timeline/trace_reader_test.cpp
  LIBS mp_timeline_core
  LABELS timeline)
# The picture of a link; its PNG where the build has Qt SVG.
mp_add_test(timeline_two_sided_test
  SOURCES timeline/two_sided_test.cpp
  LIBS mp_timeline
  LABELS timeline)
find_package(Qt6 COMPONENTS Gui QUIET)
if(Qt6Gui_FOUND AND TARGET mp_classlib_qt)
  mp_add_test(timeline_svg_test
    SOURCES timeline/svg_test.cpp timeline/batch_timeline_test.cpp timeline/menu_test.cpp
            timeline/readme_pictures_test.cpp
    LIBS mp_timeline mp_lineprobe mp_app mp_sim mp_test_support Qt6::Gui
    LABELS "timeline;lineprobe")
  # The README's pictures as committed, checked where they are kept.
  target_compile_definitions(timeline_svg_test PRIVATE
                             MP_PICTURES_DIR="${CMAKE_SOURCE_DIR}/docs/timeline")
endif()
# The tool prints the project's version (version.h), with no window library.
add_test(NAME timeline_tool_version COMMAND modemprobe-timeline --version)
set_tests_properties(timeline_tool_version PROPERTIES LABELS timeline
                     PASS_REGULAR_EXPRESSION "^modemprobe-timeline ${PROJECT_VERSION}\n$")
