# The demo persona's player options with the new player's tour at its first step; never over a
# file the client has written.
if(NOT EXISTS "${OUT}")
  file(WRITE "${OUT}" "[tutor]\nname=newbie\nstep=0\n")
endif()
