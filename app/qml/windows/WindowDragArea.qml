import QtQuick

// The background of a window, which moves the window when dragged. The
// window manager takes the move over only once the pointer has moved with
// the button down: a click (even one sent by a program, its release at
// once) never leaves the window following the pointer, and every drag ends
// with its button's release, which the window manager then sees.
MouseArea {
    id: area

    property point pressedAt
    property bool moving: false

    // A scrolling view around it must not take the drag for itself.
    preventStealing: true

    onPressed: mouse => {
        pressedAt = Qt.point(mouse.x, mouse.y)
        moving = false
    }
    onPositionChanged: mouse => {
        if (moving || !pressed)
            return
        const threshold = Application.styleHints.startDragDistance
        if (Math.abs(mouse.x - pressedAt.x) < threshold && Math.abs(mouse.y - pressedAt.y) < threshold)
            return
        moving = true
        const window = area.Window.window
        if (window)
            window.startSystemMove()
    }
    onReleased: moving = false
    onCanceled: moving = false
}
