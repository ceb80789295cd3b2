#!/bin/sh
# Made user.reg beside it, the fixture of the Wine import tests: LEVRIX's
# settings as Wine's reg.exe stores them (Wine 8.0, wine64), with values and
# names the import must leave out. To make it again:
#   export WINEPREFIX=$PWD/build/wineprefix WINEDEBUG=-all
#   wine wineboot -u && wineserver -w
#   tests/app/profiles/wine/make-fixture.sh
#   cp "$WINEPREFIX/user.reg" tests/app/profiles/wine/
set -e
export WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
R='C:\windows\system32\reg.exe'
add() { wine "$R" add "$@" /f >/dev/null; }
K='HKCU\Software\Levrix'
add "$K" /v Sprache /t REG_SZ /d 'Español'
for n in bremse:2.7 gas:5.5 lokbremse:3.2 reverser:0 xlok:0 yhebel:0 zhaken1:0 zhaken3:1 zhaken5:0 zhaken7:1 nullwert:118 dummy1:leer dummy2:leer dummy3:leer; do
  add "$K\\E-Lok" /v "${n%%:*}" /t REG_SZ /d "${n#*:}"
done
add "$K\\E-Lok" /v zaehler /t REG_DWORD /d 7
add "$K\\E-Lok" /v bild /t REG_BINARY /d 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b
add "$K\\E-Lok" /v pfad /t REG_EXPAND_SZ /d '%USERPROFILE%\Levrix'
add "$K\\E-Lok" /v liste /t REG_MULTI_SZ /d 'a\0b'
for n in bremse:3.1 gas:12.3 lokbremse:0 reverser:3.5 xlok:1 yhebel:2 zhaken1:1 zhaken3:1 zhaken5:1 zhaken7:0 nullwert:120 dummy1:leer; do
  add "$K\\Baureihe 101 Grün" /v "${n%%:*}" /t REG_SZ /d "${n#*:}"
done
add "$K\\Baureihe 101 Grün" /v dummy2 /t REG_SZ /d 'Brücke über 2 € "Süd" C:\Spiele\TS'
add "$K\\Baureihe 101 Grün" /v dummy3 /t REG_SZ /d 'Zug 🚂 ok'
add "$K\\Baureihe 101 Grün" /ve /t REG_SZ /d 'Standard'
for n in c1max:200 c1min:40 c2max:199 c2min:80 c3max:205 c3min:36 c4max:226 c4min:58 c5max:202 c5min:125; do
  add "$K\\Kalibrierung" /v "${n%%:*}" /t REG_SZ /d "${n#*:}"
done
add "$K\\!Neu" /v gas /t REG_SZ /d 1
add "$K\\Alt\\BR 103" /v gas /t REG_SZ /d 2
add "$K\\KALIBRIERUNG\\Sicherung" /v c1max /t REG_SZ /d 1
add 'HKCU\Software\Andere' /v gas /t REG_SZ /d 9
wineserver -k || true
wineserver -w
