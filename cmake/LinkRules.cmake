# Which library may link which, checked when the build is generated.
#
# mp_forbid_link(<target> <forbidden>...) fails the configure when <target>
# links one of <forbidden>, directly or through any library it links (both
# LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, followed to the end). Call it
# after every target is defined: it reads the links as they stand then.

# Appends to `out` the targets `target` links directly (aliases resolved,
# $<LINK_ONLY:...> unwrapped; other generator expressions and plain library
# names are not targets of ours and are skipped).
function(_mp_direct_links target out)
  set(links)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(values ${target} ${property})
    if(values)
      list(APPEND links ${values})
    endif()
  endforeach()
  set(found)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link MATCHES "^\\$<" OR NOT TARGET "${link}")
      continue()
    endif()
    get_target_property(aliased ${link} ALIASED_TARGET)
    if(aliased)
      set(link ${aliased})
    endif()
    get_target_property(imported ${link} IMPORTED)
    if(NOT imported)
      list(APPEND found ${link})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(mp_forbid_link target)
  set(forbidden ${ARGN})
  # Breadth first, remembering how each library was reached for the message.
  set(queue ${target})
  set(seen ${target})
  set(path_${target} ${target})
  while(queue)
    list(POP_FRONT queue current)
    _mp_direct_links(${current} links)
    foreach(link IN LISTS links)
      if(link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${link})
      set(path_${link} "${path_${current}} -> ${link}")
      if(link IN_LIST forbidden)
        message(FATAL_ERROR "${target} must not link ${link}, but does: ${path_${link}}")
      endif()
      list(APPEND queue ${link})
    endforeach()
  endwhile()
endfunction()
