; A button's click: the sound widget hears what the button hears and plays the click of a press.
[Click.VAudioFX]
VAudioFX.mAudioType=VAUDIO_BUTTON
