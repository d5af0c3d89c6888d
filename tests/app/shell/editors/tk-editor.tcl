# A Tk editor for the focus and paste tests: one entry that prints its text
# after every change ("text …") and every key it receives ("key <keysym>
# <state>"). Started as `wish tk-editor.tcl -name <instance>` to take another
# WM_CLASS (a terminal's, for instance).
wm title . "Tk editor"
entry .e -width 40 -textvariable content
pack .e
focus .e
bind .e <KeyPress> {puts "key %K %s"; flush stdout}
proc changed {args} {
    global content
    puts "text $content"
    flush stdout
}
trace add variable content write changed
# Ends when its input does: a Tk application that exits (rather than being
# killed) takes its name out of the display's registry.
fileevent stdin readable {
    if {[gets stdin line] < 0} {
        exit
    }
}
