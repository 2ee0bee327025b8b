// The pieces of PlatformWaitReset kept by other units of the waiting and viewing library; only
// the library's own files see this header.
#pragma once

// The local side: no notices held back.
void LocalSideResetState();
// The node's side of watching: every watcher told the end and dropped, the socket removed, and
// the caller's name, the frame count and the send time forgotten.
void ViewersResetState();
