import QtQuick

// A Timer's interface with time stepped by hand: advance(ms) fires
// triggered() once for every full interval that passes while running.
// Starting it again counts from zero, as a Timer does.
QtObject {
    id: timer

    property int interval: 1000
    property bool repeat: false
    property bool running: false
    property bool triggeredOnStart: false
    // Milliseconds counted since the timer last started or fired.
    property real elapsed: 0

    signal triggered

    onRunningChanged: elapsed = 0

    function advance(ms) {
        var left = ms;
        while (running && left > 0) {
            var step = Math.min(left, interval - elapsed);
            elapsed += step;
            left -= step;
            if (elapsed >= interval) {
                elapsed = 0;
                if (!repeat)
                    running = false;
                triggered();
            }
        }
    }
}
