import QtQuick
import QtTest
import Berthline.Panel

// The error state: the warning, "Scan failed", the error's own words wrapped
// and centred, and Retry, which scans again at once.
TestCase {
    id: testCase
    name: "PortErrorStateView"
    when: windowShown
    visible: true
    width: 400
    height: 400

    Component {
        id: viewComponent
        PortErrorStateView {
            width: 340
            error: "Port scan timed out"
        }
    }

    function cleanup() {
        verify(storeDriver.reset());
    }

    function test_showsTheErrorsOwnWords() {
        var view = createTemporaryObject(viewComponent, testCase);
        var description = findChild(view, "errorDescription");
        compare(description.text, "Port scan timed out");
        compare(description.lineCount, 1);
        compare(description.horizontalAlignment, Text.AlignHCenter);
        // A tool's words are text, whatever they hold.
        compare(description.textFormat, Text.PlainText);
        view.error = "lsof: <b>bad</b> <img src=x width=300 height=300>";
        compare(description.text, "lsof: <b>bad</b> <img src=x width=300 height=300>");
        verify(description.implicitHeight < 100, description.implicitHeight);
    }

    function test_longErrorsWrapInsideThePanel() {
        var view = createTemporaryObject(viewComponent, testCase);
        var description = findChild(view, "errorDescription");
        var before = view.implicitHeight;
        view.error = "Port scan failed: lsof: WARNING: can't stat() fuse.gvfsd-fuse file system "
                + "/run/user/1000/gvfs; output information may be incomplete, and the rest";
        verify(description.lineCount >= 2, "wrapped onto " + description.lineCount + " lines");
        verify(description.contentWidth <= view.width);
        var left = description.mapToItem(view, 0, 0).x;
        verify(left >= 0 && left + description.width <= view.width);
        tryVerify(function() { return view.implicitHeight > before; }, 1000, "the view grows with the text");
    }

    function test_retryCallsRefresh() {
        var view = createTemporaryObject(viewComponent, testCase);
        var retry = findChild(view, "retryButton");
        compare(retry.text, "Retry");
        waitForRendering(view);
        var before = storeDriver.scanCalls;
        mouseClick(retry);
        tryCompare(storeDriver, "scanCalls", before + 1);
        verify(storeDriver.reset());
        var after = storeDriver.scanCalls;
        mouseClick(retry);
        tryCompare(storeDriver, "scanCalls", after + 1);
    }

    function test_retrySitsFourBelowTheText() {
        var view = createTemporaryObject(viewComponent, testCase);
        waitForRendering(view);
        var description = findChild(view, "errorDescription");
        var retry = findChild(view, "retryButton");
        var textBottom = description.mapToItem(view, 0, description.height).y;
        var retryTop = retry.mapToItem(view, 0, 0).y;
        compare(retryTop - textBottom, 8 + 4);
        compare(view.implicitHeight - (retry.mapToItem(view, 0, retry.height).y), 28);
    }
}
