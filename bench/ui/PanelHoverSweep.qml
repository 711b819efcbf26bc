import QtQuick
import QtTest
import Berthline.Panel

// Not a test: a load for bench/ui/panel_hover.sh. A 20-row panel, the
// pointer swept over every row and header control at 60 moves a second,
// then left still. The script reads the scene graph's per-frame timings.
Item {
    id: scene
    width: 360
    height: 1400

    TestCase {
        name: "PanelHoverSweep"
        when: windowShown

        Component {
            id: panelComponent
            PortListView {}
        }

        function test_sweep() {
            var list = [];
            for (var i = 0; i < 20; ++i)
                list.push({ port: 3000 + i, pid: 4000 + i, projectName: "project-" + i,
                            branch: i % 3 ? "main" : "feature/branch-" + i,
                            startTime: new Date(Date.now() - i * 3700 * 1000) });
            verify(storeDriver.showEntries(list));
            var view = createTemporaryObject(panelComponent, scene);
            waitForRendering(view);
            wait(500);
            console.log("SWEEP-START " + Date.now());
            for (var pass = 0; pass < 2; ++pass) {
                for (var y = 2; y < view.height; y += 4) {
                    mouseMove(scene, 40 + (y % 280), y);
                    wait(16);
                }
                var header = findChild(view, "headerControls");
                for (var x = 0; x < header.width; x += 2) {
                    mouseMove(header, x, header.height / 2);
                    wait(16);
                }
            }
            console.log("SWEEP-STOP " + Date.now());
            wait(4000);
            console.log("IDLE-END " + Date.now());
        }
    }
}
