# The site operator's folder for the installer (ZAVO_DEPLOYMENT_DIR), sourced by installer.sh:
# an absolute path (makensis would take a relative one from its own folder and leave the files
# out), a folder, the site's key zavo_auth.pem (without it Zavo refuses every call), and every
# operator's file that is there readable. Says what is wrong on standard error.
check_deployment_folder() {
  local folder=$1 file
  case "$folder" in
    /*) ;;
    *) echo "ZAVO_DEPLOYMENT_DIR must be an absolute path, not '$folder'" >&2; return 1 ;;
  esac
  if [ ! -d "$folder" ]; then
    echo "ZAVO_DEPLOYMENT_DIR $folder is not a folder" >&2
    return 1
  fi
  if [ ! -f "$folder/zavo_auth.pem" ]; then
    echo "ZAVO_DEPLOYMENT_DIR $folder has no zavo_auth.pem, the site's key for client tokens" >&2
    return 1
  fi
  for file in zavo_auth.pem zavo.ini zavo.pem; do
    if [ -e "$folder/$file" ] && { [ ! -f "$folder/$file" ] || [ ! -r "$folder/$file" ]; }; then
      echo "ZAVO_DEPLOYMENT_DIR $folder: $file cannot be read" >&2
      return 1
    fi
  done
}
