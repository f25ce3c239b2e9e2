# The settings mode's steps, sourced by run_gui_test.sh (check, probe, shot, $wine, $bin, $work,
# $go_file and the colours come from there): every item of the settings page, every update-row
# state, an appearance setup run that is cancelled and one that succeeds, the switches it makes
# available, autostart, the microphone key (with the key taken by another program, and across a
# restart), the icon's wheel and middle button through the wheel hook, and screenshots light
# and dark.
IDLE="Проверить обновления · Текущая версия 1.4.0"
MIC_KEY_OFF="Выключать микрофон по Ctrl+Alt+M · Работает во всех программах. — выключено"
MIC_KEY_ON="Выключать микрофон по Ctrl+Alt+M · Работает во всех программах. — включено"
MIC_KEY_TAKEN="Выключать микрофон по Ctrl+Alt+M · Сочетание занято другой программой. — выключено"
check "show" probe show
check "popup visible" probe wait-visible 1 10000
check "to Settings" probe click 210
check "autostart is available" probe wait-item 220 1 "Запускать вместе с Windows · Значок Tessaron появляется при входе. — выключено" 5000
check "the microphone key's switch is off by default" probe wait-item 224 1 "$MIC_KEY_OFF" 5000
check "taskbar switch waits for the appearance" probe wait-item 221 0 "Прозрачная панель задач · Сначала подключите оформление. — выключено" 5000
check "start menu switch waits for the appearance" probe wait-item 222 0 "Прозрачное меню «Пуск» · Сначала подключите оформление. — выключено" 5000
check "tray switch waits for the appearance" probe wait-item 223 0 "Трей на других экранах · Сначала подключите оформление. — выключено" 5000
check "setup button" probe wait-item 231 1 "Подключить оформление · 142 МБ" 5000
check "update row idle" probe wait-item 232 1 "$IDLE" 5000
check "exit item" probe wait-item 234 1 "Выйти из Tessaron" 5000
check "park the pointer" probe park-cursor
states=("0 1 $IDLE" "1 0 Проверяем обновления…" "2 0 Скачиваем обновление · 42%" "3 1 Проверить обновления · Новых версий нет"
        "4 1 Повторить проверку · Не удалось обновить. Повторим попытку автоматически." "5 1 Установить и перезапустить Tessaron")
for theme in light dark; do
  want=$LIGHT; [ $theme = dark ] && want=$DARK
  check "theme $theme" probe theme $theme
  for entry in "${states[@]}"; do
    read -r state enabled name <<<"$entry"
    check "update state $state" probe post 0x803C "$state" 42
    check "update row in state $state ($theme)" probe wait-item 232 "$enabled" "$name" 5000
    check "settings with update state $state, $theme" shot update-$state-$theme $want
  done
done
check "a download that moves on changes the row in place" probe post 0x803C 2 42
check "download row" probe wait-item 232 0 "Скачиваем обновление · 42%" 5000
check "next percentage" probe post 0x803C 2 43
check "row follows the percentage" probe wait-item 232 0 "Скачиваем обновление · 43%" 5000
check "back to idle" probe post 0x803C 0 0
check "idle again" probe wait-item 232 1 "$IDLE" 5000

check "start the setup" probe click 231
check "the button cancels now" probe wait-item 231 1 "Отменить установку" 10000
check "the setup's message" probe wait-item 233 0 "Подключаем оформление. Первая загрузка займёт около 142 МБ." 5000
check "the exit item waits for the setup" probe wait-item 234 0 "Выйти из Tessaron" 5000
check "the taskbar switch waits for the setup" probe wait-item 221 0 "Прозрачная панель задач · Сначала подключите оформление. — выключено" 5000
check "ready to install waits for the setup" probe post 0x803C 5 0
check "update row disabled while the setup runs" probe wait-item 232 0 "Установить и перезапустить Tessaron" 5000
check "back to idle" probe post 0x803C 0 0
check "idle again" probe wait-item 232 1 "$IDLE" 5000
for theme in dark light; do
  want=$LIGHT; [ $theme = dark ] && want=$DARK
  check "theme $theme" probe theme $theme
  check "settings during a setup run, $theme" shot setup-running-$theme $want
done
check "ExitRequest does nothing while the setup runs" bash -c "! '$wine' '$bin/shell_probe.exe' exit-request 1500 >/dev/null"
check "to Devices" probe click 210
check "Devices during the setup" probe expect-popup "Настройки Tessaron"
check "devices with the setup footer, light" shot devices-setup-running-light $LIGHT
check "to Settings again" probe click 210
# Cancelling from the keyboard disables the focused button: the focus moves on to the
# update row below it instead of jumping to the top of the page.
check "focus on the navigation button" probe wait-focus 210 5000
xdotool key Tab Tab Tab Tab
check "Tab reaches the cancel button" probe wait-focus 231 5000
xdotool key space
check "the disabled button hands the focus to the update row" probe wait-focus 232 5000
check "the setup ends as cancelled" probe wait-item 233 0 "Установка отменена." 15000
check "the button installs again" probe wait-item 231 1 "Подключить оформление · 142 МБ" 5000
check "settings after a cancelled setup, light" shot setup-cancelled-light $LIGHT
check "no work directory is left" no_work_dirs

check "start the setup again" probe click 231
check "running again" probe wait-item 231 1 "Отменить установку" 10000
touch "$go_file"
check "the setup ends done" probe wait-item 233 0 "Оформление подключено." 15000
check "the switches are available" probe wait-item 221 1 "Прозрачная панель задач · Убрать фон под кнопками и значками трея. — выключено" 5000
check "start menu switch" probe wait-item 222 1 "Прозрачное меню «Пуск» · Убрать заливку за списком приложений. — выключено" 5000
check "tray switch" probe wait-item 223 1 "Трей на других экранах · Дублировать значки и часы. — выключено" 5000
check "no work directory is left" no_work_dirs
check "settings with the appearance installed, light" shot installed-light $LIGHT
check "transparent taskbar on" probe click 221
check "the switch is on" probe wait-item 221 1 "Прозрачная панель задач · Убрать фон под кнопками и значками трея. — включено" 5000
check "Windhawk started from the root" bash -c "for i in \$(seq 1 100); do [ -s '$work/windhawk.log' ] && exit 0; sleep 0.1; done; exit 1"
check "autostart on" probe click 220
check "autostart is on" probe wait-item 220 1 "Запускать вместе с Windows · Значок Tessaron появляется при входе. — включено" 5000
check "the Run value holds the quoted path and --background" bash -c "'$wine' reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' /v Tessaron | tr -d '\r' | grep -q 'tessaron_settings_gallery.exe\" --background'"
check "theme dark" probe theme dark
check "settings with switches on, dark" shot installed-dark $DARK
check "autostart off" probe click 220
check "autostart is off" probe wait-item 220 1 "Запускать вместе с Windows · Значок Tessaron появляется при входе. — выключено" 5000
# Windhawk ends while the transparent taskbar is on: opening the settings page starts it again.
windhawk_starts() { iconv -f UTF-16LE -t UTF-8 "$work/windhawk.log" 2>/dev/null | grep -c -- '-tray-only' || true; }
wait_windhawk_starts() {  # COUNT
  for _ in $(seq 1 50); do [ "$(windhawk_starts)" -ge "$1" ] && return 0; sleep 0.1; done
  return 1
}
before=$(windhawk_starts)
echo "Windhawk starts so far: $before"
check "Windhawk ends behind the application's back" bash -c "'$wine' taskkill /f /im windhawk.exe >/dev/null 2>&1"
check "to Devices" probe click 210
check "Devices" probe expect-popup "Настройки Tessaron"
check "no start while the settings page is not open" bash -c "sleep 0.5; [ \"\$(iconv -f UTF-16LE -t UTF-8 '$work/windhawk.log' | grep -c -- '-tray-only')\" -eq $before ]"
check "to Settings again" probe click 210
check "opening the settings page starts Windhawk again" wait_windhawk_starts $((before + 1))
check "the switch still reads on" probe wait-item 221 1 "Прозрачная панель задач · Убрать фон под кнопками и значками трея. — включено" 5000
# A Windhawk that cannot be started: opening the settings page says so in the footer, as a
# switch that failed does. The footer is compared with the one the page shows when all is well.
footer_shot() {  # NAME: the footer's text band
  read_popup_rect
  IFS=, read -r pl pt pr pb <<<"$popup_rect"
  import -window root -display "$display" -crop "$((pr - pl - 190))x30+$((pl + 16))+$((pb - 38))" "$shots/$mode-$1.png"
}
footer_change() { compare -metric AE "$shots/$mode-$1.png" "$shots/$mode-$2.png" null: 2>&1 | sed 's/ .*//' || true; }
footer_shot footer-settings-ok
windhawk_exe=$(find "$prefix/drive_c/users" -path '*/Programs/Tessaron-Appearance/windhawk.exe' | head -1)
check "the root's Windhawk is found" test -f "$windhawk_exe"
check "Windhawk ends again" bash -c "'$wine' taskkill /f /im windhawk.exe >/dev/null 2>&1"
check "to Devices" probe click 210
check "Devices" probe expect-popup "Настройки Tessaron"
mv "$windhawk_exe" "$windhawk_exe.saved"
printf 'not a program' >"$windhawk_exe"
check "to Settings again" probe click 210
check "on Settings" probe expect-popup "Вернуться к звуку"
sleep 0.5
footer_shot footer-settings-failed
changed=$(footer_change footer-settings-ok footer-settings-failed)
echo "footer pixels changed when Windhawk cannot start: $changed"
check "the footer shows the failure" test "${changed:-0}" -gt 50
check "settings with Windhawk failing, dark" shot windhawk-failed-dark $DARK
mv "$windhawk_exe.saved" "$windhawk_exe"
check "to Devices" probe click 210
check "to Settings once more" probe click 210
check "Windhawk starts again" wait_windhawk_starts $((before + 2))
sleep 0.5
footer_shot footer-settings-ok-again
changed=$(footer_change footer-settings-ok footer-settings-ok-again)
echo "footer pixels changed once Windhawk starts again: $changed"
check "and the footer is quiet again" test "${changed:-9999}" -lt 50

source "$(dirname "$0")/quick_steps.sh"
