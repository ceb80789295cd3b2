' A script's view of the control: create it, read and write properties,
' name a button, and catch the error of a read-only put. Wine's cscript
' swallows script errors (exit code 0), so every check counts its failures
' and the script ends with an explicit exit code and a last line to compare.
Option Explicit

Dim failures, m, result, source
failures = 0

Sub Check(what, got, expected)
    If got <> expected Then
        WScript.Echo "FAIL " & what & ": got " & got & ", expected " & expected
        failures = failures + 1
    End If
End Sub

Set m = CreateObject("Notchbox.Motrix")
Check "ThrottleTol", m.ThrottleTol, 3
Check "AudioOn", m.AudioOn, True
Check "LEDSeg2", m.LEDSeg2, &H76
Check "Opened", m.Opened, False

m.ThrottleTol = 8
Check "ThrottleTol after put", m.ThrottleTol, 8
m.BailOffTol = -4
Check "BailOffTol after a negative put", m.BailOffTol, 0
m.LEDSeg1 = 6
Check "LEDSeg1 after put", m.LEDSeg1, 6
m.AudioOn = False
Check "AudioOn after put", m.AudioOn, False

Check "GetButtonName(9)", m.GetButtonName(9), "Button 09"
Check "GetButtonName(36)", m.GetButtonName(36), "Range Down"
Check "GetButtonName(45)", m.GetButtonName(45), "Unknown Button"

On Error Resume Next
m.Throttle = 10
result = Err.Number
source = Err.Source
Err.Clear
On Error GoTo 0
' A script is a running host: error 382.
Check "Err.Number of a read-only put", result, 382
Check "Err.Source of a read-only put", source, "Motrix"
Check "Throttle after the failed put", m.Throttle, 0

On Error Resume Next
result = m.NoSuchProperty
result = Err.Number
Err.Clear
On Error GoTo 0
Check "Err.Number of an unknown name", result, 438

Set m = Nothing
WScript.Echo "motrix.vbs: " & failures & " failure(s)"
WScript.Quit failures
