# mp_windows_icon(TARGET NAME): on Windows, the program's icon as a resource
# named NAME (packaging/windows/icons/NAME.ico); Explorer and the Start menu
# show it, and the window takes it by the form's icon name.
function(mp_windows_icon target name)
  if(NOT WIN32)
    return()
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_icon.rc)
  file(WRITE ${rc} "${name} ICON \"${CMAKE_SOURCE_DIR}/packaging/windows/icons/${name}.ico\"\n")
  target_sources(${target} PRIVATE ${rc})
endfunction()
