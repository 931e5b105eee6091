# Windows only: the COM port transport under Wine, and the programs under
# Wine against the Linux build's modemsim.
if(NOT WIN32)
  return()
endif()
