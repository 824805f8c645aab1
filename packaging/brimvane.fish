# Fish completion for brimvane: options, the words of --fit and --naming, preset names from the
# user's preset file, source images for inputs and folders for the output.

# The preset names as the bash completion reads them from the preset file: its reader lies beside
# this file in the source tree and in bash-completion's folder once installed.
set -g __brimvane_completion_folder (path dirname (status current-filename))

function __brimvane_presets
    set -l here $__brimvane_completion_folder
    for file in $here/brimvane.bash $here/../../bash-completion/completions/brimvane
        if test -r $file
            bash -c 'source "$1" && _brimvane_preset_names' bash $file
            return
        end
    end
end

# Source images by their suffix, in any case, and folders to look into.
function __brimvane_images
    for entry in (commandline -ct)*
        if test -d $entry
            echo $entry/
        else if string match -qri '\.(bmp|gif|ico|jpeg|jpg|png|svg|svgz|tif|tiff|webp)$' -- $entry
            echo $entry
        end
    end
end

# The format list is comma-separated: complete its last item with a format not yet in it.
function __brimvane_formats
    set -l typed (commandline -ct | string replace -r '^--formats=' '')
    set -l head (string match -r '^.*,' -- $typed)
    set -l given (string split , -- $head)
    for format in png ico svg icns
        contains -- $format $given; or echo $head$format
    end
end

complete -c brimvane -f -a '(__brimvane_images)'
complete -c brimvane -s h -l help -d 'Show the help text and exit'
complete -c brimvane -s o -l output -x -a '(__fish_complete_directories (commandline -ct))' -d 'Output folder'
complete -c brimvane -s p -l preset -x -a '(__brimvane_presets)' -d 'Preset name'
complete -c brimvane -l sizes -x -d 'Comma-separated sizes; overrides the preset'
complete -c brimvane -l formats -x -a '(__brimvane_formats)' -d 'Comma-separated formats; overrides the preset'
complete -c brimvane -l name -x -d 'Base name of the files'
complete -c brimvane -l naming -x -a 'fixed source sequence' -d 'How the files are named'
complete -c brimvane -l fit -x -a 'contain cover stretch' -d 'How a picture fits the square'
complete -c brimvane -l background -x -a transparent -d 'Transparent, #RRGGBB or #RRGGBBAA'
complete -c brimvane -l flat -d 'Put every file straight into the output folder'
complete -c brimvane -l no-overwrite -d 'Keep existing files and write numbered names'
