# The link verdict's table, Exit in each kind of wait, and the Modem Link
# window with both sessions on one simulated exchange, the base on a thread of
# its own (virtual clock).
mp_add_test(linkprobe_link_test
  SOURCES linkprobe/link_verdict_test.cpp linkprobe/link_test.cpp linkprobe/link_exit_test.cpp
  LIBS mp_linkprobe mp_sim
  LABELS linkprobe)

# The rest start processes through POSIX calls.
if(WIN32)
  return()
endif()

# Real time: linkprobe --batch, rover and base, against modemsim over RFC 2217
# on loopback: a Rover test of a modem as it ships (about 290 s: two of its
# dials wait out their time-outs), and two plain dials (about 85 and 35 s).
# The Rover test through our base takes about 290 s: it starts first.
mp_add_e2e_test(linkprobe_e2e_test SOURCES linkprobe/e2e_test.cpp PROGRAMS modemsim linkprobe
                LABELS linkprobe TIMEOUT 600 COST 300)
