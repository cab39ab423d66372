# Who may use whom. Each folder of the code is one layer and one static
# library (zorvath_<layer>), built from every .cpp under the folder; a layer
# links, and its files include, only itself and the layers listed for it.
# CMakeLists.txt links the libraries from this table and the LayerIncludes
# test (cmake/check_layers.cmake) reads it to check every quoted
# #include "<layer>/..." under the folders, so the two cannot drift apart.
#
# From the bottom up: the emulated PC and the comet's motion use nothing of
# the project (motion/ reaches PAL and ERFA, outside it); the UART driver
# runs on the PC; the camera's driver on the UART; the simulated camera
# speaks the driver's wire vocabulary; the operator's program drives the
# camera; host/ puts it all on the real machine.
set(ZORVATH_LAYERS pc motion serial guider st4sim console host)
set(ZORVATH_LAYER_pc_USES "")
set(ZORVATH_LAYER_motion_USES "")
set(ZORVATH_LAYER_serial_USES pc)
set(ZORVATH_LAYER_guider_USES serial pc)
set(ZORVATH_LAYER_st4sim_USES guider pc)
set(ZORVATH_LAYER_console_USES guider serial pc motion)
set(ZORVATH_LAYER_host_USES pc motion serial guider st4sim console)

# The two programs' mains, relative to the source folder. They are built
# into their programs, not into their folder's library, and may use what
# host/ may: a program is where host/ plugs the real machine in (st4sim's
# main sits with the simulated camera it serves but opens its pty and reads
# its options through host/).
set(ZORVATH_PROGRAMS zorvath st4sim)
set(ZORVATH_PROGRAM_zorvath_SOURCE host/program/main.cpp)
set(ZORVATH_PROGRAM_st4sim_SOURCE st4sim/st4sim_main.cpp)
set(ZORVATH_PROGRAM_LAYER host)
