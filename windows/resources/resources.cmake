# The executable's resources, for Windows builds. The icon is made from our
# logo at build time: rsvg-convert renders each size, icotool packs them.
# tickstone_add_resources(TARGET) compiles them into TARGET.

set(TICKSTONE_LOGO_SVG ${PROJECT_SOURCE_DIR}/core/renderer/art/logo.svg)
set(TICKSTONE_ICON ${CMAKE_CURRENT_BINARY_DIR}/tickstone.ico)
set(TICKSTONE_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/tickstone.manifest)
set(icon_sizes 16 24 32 48 64 256)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(icon_pngs "")
foreach(size ${icon_sizes})
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio --output=${png} ${TICKSTONE_LOGO_SVG}
    DEPENDS ${TICKSTONE_LOGO_SVG}
    VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${TICKSTONE_ICON}
  COMMAND ${ICOTOOL} --create --output=${TICKSTONE_ICON} ${icon_pngs}
  DEPENDS ${icon_pngs}
  VERBATIM)
add_custom_target(tickstone_icon DEPENDS ${TICKSTONE_ICON})

set(TICKSTONE_RC ${CMAKE_CURRENT_BINARY_DIR}/tickstone.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tickstone.rc.in ${TICKSTONE_RC} @ONLY)

function(tickstone_add_resources target)
  target_sources(${target} PRIVATE ${TICKSTONE_RC})
  set_source_files_properties(${TICKSTONE_RC} PROPERTIES OBJECT_DEPENDS "${TICKSTONE_ICON};${TICKSTONE_MANIFEST}")
  add_dependencies(${target} tickstone_icon)
endfunction()
