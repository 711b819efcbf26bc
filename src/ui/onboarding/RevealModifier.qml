pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects
import Berthline.Onboarding

// The entrance effect of the onboarding's text and buttons, applied to
// `target`: hidden content is transparent, blurred by 6 points, shrunk to 96 %
// about its bottom centre and 8 points lower; visible content is as it is.
// The effect has no timing of its own: `progress` follows `visible` at once,
// and the owner animates it (a Behavior on progress). It takes over the
// target's opacity, layer and transforms.
QtObject {
    id: modifier

    required property Item target
    property bool visible: true
    // 0 hidden, 1 visible; a spring may carry it past 1 for a moment.
    property real progress: visible ? 1 : 0

    readonly property real blurRadius: Math.max(0, OnboardingTheme.revealHiddenBlur * (1 - progress))
    readonly property real scale: OnboardingTheme.revealHiddenScale
                                  + (1 - OnboardingTheme.revealHiddenScale) * progress
    readonly property real offset: OnboardingTheme.revealHiddenOffset * (1 - progress)

    // Applied in this order: opacity, blur, scale, offset.
    readonly property list<QtObject> parts: [
        Binding {
            target: modifier.target
            property: "opacity"
            value: Math.min(1, Math.max(0, modifier.progress))
        },
        Binding {
            target: modifier.target
            property: "layer.enabled"
            value: modifier.blurRadius > 0.05
        },
        Binding {
            target: modifier.target
            property: "layer.effect"
            value: blurEffect
        }
    ]

    Component.onCompleted: target.transform = [scaleTransform, offsetTransform]

    readonly property Component blurEffect: Component {
        FastBlur {
            radius: modifier.blurRadius * OnboardingTheme.blurRadiusPerPoint
            transparentBorder: true
        }
    }
    readonly property Scale scaleTransform: Scale {
        origin.x: modifier.target.width / 2
        origin.y: modifier.target.height
        xScale: modifier.scale
        yScale: modifier.scale
    }
    readonly property Translate offsetTransform: Translate {
        y: modifier.offset
    }
}
