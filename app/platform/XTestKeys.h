#pragma once

#include "delivery/ActiveWindowDelivery.h"

#include <functional>

// The paste combination as synthetic key events of the X server's XTest
// extension, on the application's own X connection. The key codes come from
// the keyboard map in use when the keys are sent, so every layout (AZERTY,
// QWERTZ, Dvorak…) pastes with the key that carries its V. Main thread only.
namespace Tessary::XTestKeys {

// The application talks to an X server that offers XTest.
bool available();
// A modifier key (Maj, Ctrl, Alt, Super, AltGr; not Caps Lock or Num Lock)
// is held down now.
bool modifiersHeld();
// Presses and releases the combination, provided that `stillTargeted`
// (which may query the X server) holds at that very instant: the server is
// grabbed while it is asked and the key events are handled, so no other
// client can move the keyboard in between. Failed when a key is missing from
// the keyboard map or the extension is absent.
KeysSent send(PasteKeys keys, const std::function<bool()> &stillTargeted);

} // namespace Tessary::XTestKeys
