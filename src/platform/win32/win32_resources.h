#pragma once
// Ids of the resources in OrvamyGif.rc, shared by the resource script and the code.

// The program's icon, every size in one group; the lowest id, so Explorer
// shows it for the .exe.
#define ORVAMY_ICON_RESOURCE 1
