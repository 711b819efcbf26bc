import QtQuick
import QtTest
import Berthline.Panel

// Not a test: a load for bench/ui/panel_idle.sh. A panel with three servers
// left open and untouched, then closed, so the script can compare the
// process's CPU time in both phases.
Item {
    id: scene
    width: 360
    height: 400

    TestCase {
        name: "PanelIdle"
        when: windowShown

        Component {
            id: panelComponent
            PortListView {}
        }

        function test_idle() {
            verify(storeDriver.showEntries([
                { port: 3000, pid: 4101, projectName: "storefront", branch: "main",
                  startTime: new Date(Date.now() - 7500 * 1000) },
                { port: 5173, pid: 4102, projectName: "design-system", branch: "dev",
                  startTime: new Date(Date.now() - 1500 * 1000) },
                { port: 8080, pid: 4103, projectName: "billing-api", branch: "",
                  startTime: new Date(Date.now() - 30 * 1000) },
            ]));
            var view = createTemporaryObject(panelComponent, scene);
            console.log("OPEN " + Date.now());
            wait(36000);
            view.visible = false;
            view.destroy();
            console.log("CLOSED " + Date.now());
            wait(36000);
        }
    }
}
