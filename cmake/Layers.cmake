# The libraries in layers, bottom first (see cmake/Caldrevo.cmake for the rule):
#
#   host       the platform substitutes: SDL, SQLite, libcurl and EGL are called here only
#   platform   the platform services, with the program's operator new and delete beside the
#              memory manager they serve
#   tables commlib netplay imagelib graphics
#              libraries on the platform alone, none calling another (the 3D driver libraries,
#              src/drivers, stand beside them and link nothing of ours)
#   shell      the game's services every subsystem uses: paths, the set-up block and ini files,
#              texts, the client log line, channels, clock, random numbers, game maths, archives,
#              the module registry, controls and key maps, the game-state words, and the
#              loading-abort and progress services
#   the game world, each calling the ones before it
#   gui        the widget toolkit
#   the front end's services below the pages that call them
#   game       the game main and its steps, the game's platform set-up, the loading screen and
#              the front-end tools; the program stands on it
caldrevo_layers(
  "host"
  "platform"
  "tables commlib netplay imagelib graphics"
  "shell"
  "db < catalog < mesh < track < physics < cars < render < audio"
  "gui"
  "online < frontend < race < screens"
  "game")

include(${CMAKE_CURRENT_LIST_DIR}/LayersPending.cmake)
