// What the host lends the operator's program: guider.cfg as read at
// start-up and K's save of it, the record a tracking run keeps (zorvath --log), the field view V draws on the host's terminal, and
// the repair of the screen after the program was stopped and continued,
// the size of the operator's window, and the machine's time zone.
// main() fills one of these and hands it to runZorvath(), which keeps it in
// the ConsoleState for the commands; a test sets the one it needs in its
// own state. Each is optional: a null one is a service this screen has not,
// and the commands work on (or say so) without it. None is owned.
#pragma once

namespace console {

class TrackingRecorder;  // console/tracking_record.h
class FieldViewer;       // console/field_view.h
class ScreenRepair;      // console/screen_repair.h
class TerminalWindow;    // console/terminal_window.h
class SetUpFile;         // console/setup_file.h
class LocalTime;         // console/local_time.h

struct ConsoleServices {
  // guider.cfg: start-up puts its reading in the record, K saves through
  // it. Null: no guider.cfg was handed to the program (start-up says the
  // file could not be opened, K saves nothing).
  SetUpFile* setUpFile = nullptr;
  TrackingRecorder* recorder = nullptr;  // every tracking run reports to it
  FieldViewer* fieldViewer = nullptr;    // V asks it to show the field
  ScreenRepair* screenRepair = nullptr;            // a tracking run lends it its screen's drawing
  TerminalWindow* window = nullptr;      // the tracking run lays its screen out for it
  const LocalTime* localTime = nullptr;  // the wall times on the run's screen
  // The source tree's examples/guider.cfg, when the program runs from that
  // tree's build: start-up without guider.cfg names it beside the installed
  // one. Null for an installed program.
  const char* sourceTreeExample = nullptr;
};

}  // namespace console
