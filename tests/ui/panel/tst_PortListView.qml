import QtQuick
import QtTest
import Berthline.Panel

// The panel's root: a fixed width, and a height that follows its content,
// growing with every listed server instead of scrolling.
TestCase {
    id: testCase
    name: "PortListView"
    when: windowShown
    width: 400
    height: 800

    Component {
        id: viewComponent
        PortListView {}
    }

    function entries(count) {
        var list = [];
        for (var i = 0; i < count; ++i)
            list.push({ port: 3000 + i, pid: 4000 + i, projectName: "shop" + i, branch: "main" });
        return list;
    }

    function cleanup() {
        verify(storeDriver.reset());
    }

    function test_widthIsFixed() {
        var view = createTemporaryObject(viewComponent, testCase);
        compare(view.width, 340);
        verify(storeDriver.showEntries(entries(20)));
        compare(view.width, 340);
    }

    // The height once the view has laid out what the store now holds.
    function settledHeight(view, previous) {
        tryVerify(function() { return view.implicitHeight > previous; });
        waitForRendering(view);
        return view.implicitHeight;
    }

    function test_heightGrowsWithEveryRow() {
        verify(storeDriver.showEntries(entries(1)));
        var view = createTemporaryObject(viewComponent, testCase);
        var one = settledHeight(view, 0);
        verify(storeDriver.showEntries(entries(3)));
        var three = settledHeight(view, one);
        verify(storeDriver.showEntries(entries(5)));
        var five = settledHeight(view, three);
        // Two more rows add as much again as the second and third rows did.
        compare(five - three, three - one);
    }

    SignalSpy {
        id: shownSpy
        signalName: "panelShown"
    }

    // Before every showing the panel window announces it; views that show
    // elapsed time read when.
    function test_panelWillShowAnnouncesTheShowing() {
        var view = createTemporaryObject(viewComponent, testCase);
        shownSpy.target = view;
        shownSpy.clear();
        var before = view.shownAt.getTime();
        wait(20);
        view.panelWillShow();
        compare(shownSpy.count, 1);
        var first = view.shownAt.getTime();
        verify(first > before);
        verify(Math.abs(first - Date.now()) < 1000);
        wait(20);
        view.panelWillShow();
        compare(shownSpy.count, 2);
        verify(view.shownAt.getTime() > first);
    }
}
