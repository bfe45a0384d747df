# lumaport_fence(<target> <folder>): <target>'s headers are included as
# "<folder>/Name.h", and only by targets that link it. Every target gets an
# include directory of its own in the build tree, holding one link to its
# folder, in place of the whole source tree: a header outside a target's
# declared dependencies does not compile.
get_filename_component(LUMAPORT_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(lumaport_fence target folder)
    set(root "${CMAKE_BINARY_DIR}/fence/${target}")
    set(link "${root}/${folder}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(REMOVE "${link}")
    file(CREATE_LINK "${LUMAPORT_SOURCE_ROOT}/${folder}" "${link}" SYMBOLIC)
    target_include_directories(${target} PUBLIC "${root}")
endfunction()
