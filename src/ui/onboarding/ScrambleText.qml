import QtQuick
import Berthline.Onboarding

// A text that, when triggered, turns into random characters and resolves to
// `target` from left to right, one character every 40 ms. Until the first
// trigger it shows `target`. Font and colour come from the owner.
Text {
    id: root

    property string target
    property bool trigger: false
    // What the scramble shows; empty until the first trigger.
    readonly property string displayed: scrambler.displayed
    readonly property bool scrambling: scrambler.running

    // Hidden, or in no window that is shown.
    readonly property bool appeared: visible && Window.window !== null && Window.window.visible

    text: displayed.length > 0 ? displayed : target

    onTriggerChanged: {
        if (trigger)
            scrambler.start();
    }
    // Leaving the screen freezes the text where it is.
    onAppearedChanged: {
        if (!appeared)
            scrambler.cancel();
    }

    Scrambler {
        id: scrambler
        target: root.target
    }
}
