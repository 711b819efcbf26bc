import QtQuick
import QtTest
import Berthline.Panel

// The scanning state: a small spinner that runs while on screen, and
// "Scanning ports…".
TestCase {
    id: testCase
    name: "PortScanningStateView"
    when: windowShown
    visible: true
    width: 400
    height: 400

    Component {
        id: viewComponent
        PortScanningStateView {
            width: 340
        }
    }
    Component {
        id: hiddenWindow
        Window {
            width: 340
            height: 200
            visible: false
            property alias view: inWindow
            PortScanningStateView {
                id: inWindow
                width: 340
            }
        }
    }

    function test_showsASpinnerAndItsText() {
        var view = createTemporaryObject(viewComponent, testCase);
        var spinner = findChild(view, "scanningSpinner");
        verify(spinner.running);
        compare(spinner.width, 16);
        compare(spinner.height, 16);
        var label = null;
        for (var i = 0; i < view.children[0].children.length; ++i) {
            if (view.children[0].children[i].text !== undefined)
                label = view.children[0].children[i];
        }
        compare(label.text, "Scanning ports\u2026");
        compare(label.text.length, 15);
        verify(label.font.bold);
    }

    function test_spinnerRunsOnlyWhileOnScreen() {
        var window = createTemporaryObject(hiddenWindow, testCase);
        var spinner = findChild(window.view, "scanningSpinner");
        verify(!spinner.running);
        var hiddenHeight = window.view.implicitHeight;
        window.visible = true;
        tryVerify(function() { return spinner.running; });
        compare(window.view.implicitHeight, hiddenHeight, "the layout holds still");
        window.visible = false;
        tryVerify(function() { return !spinner.running; });
    }
}
