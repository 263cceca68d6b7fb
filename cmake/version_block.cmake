# The program's version block and its icon's sizes: one source for the resource data in res/ and
# the installed metadata. The version itself is the project's.
set(VANTOR_APP_ID "org.vantor.Vantor")
set(VANTOR_FILE_VERSION_TEXT
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")
set(VANTOR_FILE_DESCRIPTION "Vantor - File Creation Application")
set(VANTOR_INTERNAL_NAME "Vantor")
set(VANTOR_PRODUCT_NAME "Vantor Application")
set(VANTOR_PRIVATE_BUILD "0")
set(VANTOR_SPECIAL_BUILD "37")
# The sizes the icon is drawn in (res/icons/vantor-SIZE.png): the program carries them all, and
# the package installs each in the hicolor theme.
set(VANTOR_ICON_SIZES 16 32 48 64 128 256)
