# fish completion for corvane-cli
set -l commands generate decode help
complete -c corvane-cli -f
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a generate -d 'Convert a picture into tile data'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a decode -d 'Turn a .dat file back into a picture'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the help'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Show the version'
complete -c corvane-cli -s h -l help -d 'Show the help'
complete -c corvane-cli -n "__fish_seen_subcommand_from help" -a "generate decode"

# Both commands
set -l both "__fish_seen_subcommand_from generate decode"
complete -c corvane-cli -n $both -s x -l x-tiles -x -d 'Tiles across'
complete -c corvane-cli -n $both -s y -l y-tiles -x -d 'Tiles down'
complete -c corvane-cli -n $both -l order -x -a "x-then-y y-then-x" -d 'Tile walk'
complete -c corvane-cli -n $both -l palette -x -d 'Color #1 to #4 as hex RGB'
complete -c corvane-cli -n $both -l palette-file -r -F -d 'GIMP, JASC, Adobe or .hex palette file'
complete -c corvane-cli -n $both -l max-pixels -x -d 'Largest picture or grid in pixels'
complete -c corvane-cli -n $both -l werror -d 'Make every warning an error'
complete -c corvane-cli -n $both -s o -l output -r -F -d 'The output file'
complete -c corvane-cli -n $both -s q -l quiet -d 'No summary line'

# generate
set -l gen "__fish_seen_subcommand_from generate"
complete -c corvane-cli -n $gen -F -d 'Picture'
complete -c corvane-cli -n $gen -l sample -d 'Convert the built-in sample picture'
complete -c corvane-cli -n $gen -l listing -r -F -d 'Write the quat listing'
complete -c corvane-cli -n $gen -l preview -r -F -d 'Write the quantised picture (.png or .bmp)'
complete -c corvane-cli -n $gen -l export-palette -r -F -d 'Write the palette in use'
complete -c corvane-cli -n $gen -l c-array -r -F -d 'Write the packed bytes as C source'
complete -c corvane-cli -n $gen -l c-header -r -F -d 'Write the extern header of --c-array'
complete -c corvane-cli -n $gen -l asm -r -F -d 'Write the packed bytes as assembler rows'
complete -c corvane-cli -n $gen -l symbol -x -d 'Identifier of the C array and assembler label'
complete -c corvane-cli -n $gen -l asm-dialect -x -a "db .byte gas" -d 'Directive of the assembler rows'
complete -c corvane-cli -n $gen -l region -x -d 'Convert only the rectangle X,Y,W,H'
complete -c corvane-cli -n $gen -l max-memory -x -d 'Most MiB a run holds'
complete -c corvane-cli -n $gen -l trust-header -d 'Read a picture whose header claims more than its file holds'
complete -c corvane-cli -n $gen -l out-dir -x -a "(__fish_complete_directories)" -d 'Convert every picture into DIR/NAME.dat'
complete -c corvane-cli -n $gen -l jobs -x -d 'Pictures converted at once'
complete -c corvane-cli -n $gen -l transparent -x -a "1 2 3 4" -d 'Index of fully transparent pixels'
complete -c corvane-cli -n $gen -l alpha-threshold -x -d 'Alpha below which a pixel is transparent'
complete -c corvane-cli -n $gen -l strict -d 'Fail unless every pixel is one of the four colours'
complete -c corvane-cli -n $gen -l match -x -a "rgb oklab" -d 'How a pixel chooses its colour'
complete -c corvane-cli -n $gen -l dither -x -a "none floyd-steinberg atkinson ordered" -d 'Dithering'
complete -c corvane-cli -n $gen -l dither-strength -x -d 'Per cent of the dithering'
complete -c corvane-cli -n $gen -l palette -x -a "picture auto" -d 'Color #1 to #4 as hex RGB, picture or auto'
complete -c corvane-cli -n $gen -s v -l verbose -d 'Report the fit per colour index'
complete -c corvane-cli -n $gen -l unique -d 'Write each distinct tile once'
complete -c corvane-cli -n $gen -l flips -d 'Write each distinct tile once, mirrored copies counted as one'
complete -c corvane-cli -n $gen -l map-listing -r -F -d 'Write the map as source lines'

# decode
complete -c corvane-cli -n "__fish_seen_subcommand_from decode" -F -d 'Tile data file'

# Both: the map of unique tiles
complete -c corvane-cli -n $both -l map -r -F -d 'The tile map of unique tiles'
complete -c corvane-cli -n $both -l map-base -x -d 'First tile number of the map'
