# One file of the package or the page, staged from its source:
#   cmake -DSOURCE=<file> -DDESTINATION=<file> [-DAS_MODULE=ON] -P stage.cmake
# Every staged file is readable by all and executable by none (the linker
# makes korvelin.wasm executable; the tarball would carry that mode). With
# AS_MODULE, a CommonJS file becomes an ES module with the same code: its
# module.exports is the module's default export, so that browsers run the
# code that Node's require runs.
cmake_minimum_required(VERSION 3.25)

get_filename_component(name ${DESTINATION} NAME)
get_filename_component(dir ${DESTINATION} DIRECTORY)
set(staging ${dir}/.staging-${name})
# Files are staged in parallel: whichever comes first makes the folder.
file(MAKE_DIRECTORY ${dir})
if(AS_MODULE)
  get_filename_component(source_name ${SOURCE} NAME)
  file(READ ${SOURCE} code)
  file(WRITE ${staging} "// ${name}: ${source_name} as an ES module, made by the build; edit ${source_name}.\n"
    "const module = { exports: {} };\n\n${code}\nexport default module.exports;\n")
else()
  file(COPY_FILE ${SOURCE} ${staging})
endif()
file(CHMOD ${staging} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME ${staging} ${DESTINATION})
