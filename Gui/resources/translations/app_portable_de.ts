<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutDialog_Mac</name>
    <message>
        <source>About Ardentvault</source>
        <translation>Über Ardentvault</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Date:</source>
        <translation>Datum:</translation>
    </message>
    <message>
        <source>Copyright © Ardentvault. All rights reserved.</source>
        <translation>Copyright © Ardentvault. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;https://www.ardentvault.org&quot;&gt;www.ardentvault.org&lt;/a&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;https://www.ardentvault.org/support&quot;&gt;Support&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;https://www.ardentvault.org&quot;&gt;www.ardentvault.org&lt;/a&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;a href=&quot;https://www.ardentvault.org/support&quot;&gt;Hilfe&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>ArdentvaultPortable</name>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Abmelden</translation>
    </message>
</context>
<context>
    <name>AvGlobalSettings</name>
    <message>
        <source>Do you want to clear the Ardentvault cache, stored passwords and login credentials?</source>
        <translation>Möchten Sie den Ardentvault-Cache, gespeicherte Passwörter und Anmeldedaten löschen?</translation>
    </message>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>First Steps.pdf</source>
        <translation>Erste Schritte.pdf</translation>
    </message>
</context>
<context>
    <name>AvOverwriteDialog</name>
    <message>
        <source>Problem during encryption: There is an encrypted .avlt file with the same name in the file system.</source>
        <translation>Problem beim Verschlüsseln: Im Dateisystem gibt es bereits eine verschlüsselte .avlt-Datei mit demselben Namen.</translation>
    </message>
    <message>
        <source>File Exists</source>
        <translation>Datei vorhanden</translation>
    </message>
    <message>
        <source>There is a file with the same name in the directory.</source>
        <translation>Im Ordner gibt es bereits eine Datei mit demselben Namen.</translation>
    </message>
    <message>
        <source>Filepath: %1</source>
        <translation>Dateipfad: %1</translation>
    </message>
    <message>
        <source>&amp;Overwrite</source>
        <translation>&amp;Überschreiben</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>Ü&amp;berspringen</translation>
    </message>
    <message>
        <source>&amp;Make Copy</source>
        <translation>&amp;Kopie anlegen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Remember decision</source>
        <translation>Entscheidung &amp;merken</translation>
    </message>
</context>
<context>
    <name>AvRetryDialog</name>
    <message>
        <source>Problem during encryption process: No access to the file.</source>
        <translation>Problem beim Verschlüsseln: Kein Zugriff auf die Datei.</translation>
    </message>
    <message>
        <source>File Access Denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>No access on file %1.</source>
        <translation>Kein Zugriff auf die Datei %1.</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>Ü&amp;berspringen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>AvSharesDialog</name>
    <message>
        <source>The list of people who can open this file could not be read. It cannot be changed.</source>
        <translation>Die Liste der Personen, die diese Datei öffnen können, konnte nicht gelesen werden. Sie kann nicht geändert werden.</translation>
    </message>
</context>
<context>
    <name>AvTray</name>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Create account</source>
        <translation>Konto erstellen</translation>
    </message>
    <message>
        <source>First steps</source>
        <translation>Erste Schritte</translation>
    </message>
    <message>
        <source>Help center</source>
        <translation>Hilfe-Center</translation>
    </message>
    <message>
        <source>About Ardentvault</source>
        <translation>Über Ardentvault</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>PDFPATH: %1</source>
        <translation>PDF-Pfad: %1</translation>
    </message>
    <message>
        <source>ID: </source>
        <translation>ID: </translation>
    </message>
</context>
<context>
    <name>AvUserPrompts</name>
    <message>
        <source>This action requires a connection to the Ardentvault server.</source>
        <translation>Für diese Aktion ist eine Verbindung zum Ardentvault-Server nötig.</translation>
    </message>
    <message>
        <source>Do you want to activate Online Mode now?</source>
        <translation>Möchten Sie den Online-Modus jetzt einschalten?</translation>
    </message>
    <message>
        <source>Online Mode Required</source>
        <translation>Online-Modus erforderlich</translation>
    </message>
    <message>
        <source>Please sign in your account to proceed.</source>
        <translation>Bitte melden Sie sich bei Ihrem Konto an, um fortzufahren.</translation>
    </message>
    <message>
        <source>Unlock Required</source>
        <translation>Anmeldung erforderlich</translation>
    </message>
    <message>
        <source>You are logged in as &apos;%1&apos;. This account does not have access to the file.</source>
        <translation>Sie sind als &apos;%1&apos; angemeldet. Dieses Konto hat keinen Zugriff auf die Datei.</translation>
    </message>
    <message>
        <source>No access to the file. Please sign in to proceed.</source>
        <translation>Kein Zugriff auf die Datei. Bitte melden Sie sich an, um fortzufahren.</translation>
    </message>
    <message>
        <source>No Access</source>
        <translation>Kein Zugriff</translation>
    </message>
    <message>
        <source>The file %1 cannot be read.</source>
        <translation>Die Datei %1 kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Invalid File</source>
        <translation>Ungültige Datei</translation>
    </message>
    <message>
        <source>A connection to the Ardentvault Server failed. Please check your Internet connectivity and firewall and unlock your Account again.</source>
        <translation>Die Verbindung zum Ardentvault-Server ist fehlgeschlagen. Bitte prüfen Sie Ihre Internetverbindung und Ihre Firewall und entsperren Sie Ihr Konto erneut.</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>Passwort ändern</translation>
    </message>
    <message>
        <source>Please enter your old and new password</source>
        <translation>Bitte geben Sie Ihr altes und Ihr neues Passwort ein</translation>
    </message>
    <message>
        <source>Old password</source>
        <translation>Altes Passwort</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation>Neues Passwort wiederholen</translation>
    </message>
    <message>
        <source>Enable Ardentvault password recovery</source>
        <translation>Ardentvault-Passwortwiederherstellung einschalten</translation>
    </message>
    <message>
        <source>New password and repeated new password don&apos;t match</source>
        <translation>Das neue Passwort und seine Wiederholung stimmen nicht überein</translation>
    </message>
    <message>
        <source>Access denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>Connection failed. Please check your Internet connection and try again.</source>
        <translation>Verbindung fehlgeschlagen. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>DeleteCacheDir_Mac</name>
    <message>
        <source>Clear cache</source>
        <translation>Cache leeren</translation>
    </message>
    <message>
        <source>You are going to quit Ardentvault. All cached data and changed files will be deleted due to security reasons. Do you want to delete the cached files?</source>
        <translation>Sie beenden Ardentvault. Aus Sicherheitsgründen werden alle zwischengespeicherten Daten und geänderten Dateien gelöscht. Möchten Sie die zwischengespeicherten Dateien löschen?</translation>
    </message>
    <message>
        <source>Don&apos;t show this warning again</source>
        <translation>Diese Warnung nicht mehr anzeigen</translation>
    </message>
</context>
<context>
    <name>FileCryptor</name>
    <message>
        <source>Copy</source>
        <translation>Kopie</translation>
    </message>
    <message>
        <source>Ardentvault&apos;s own folders (keys and opened copies) were left out.</source>
        <translation>Die eigenen Ordner von Ardentvault (Schlüssel und geöffnete Kopien) wurden ausgelassen.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Do you want to unvault (decrypt) all files in this folder and the subfolders?</source>
        <translation>Möchten Sie alle Dateien in diesem Ordner und seinen Unterordnern entschlüsseln?</translation>
    </message>
    <message>
        <source>Do you want to vault (encrypt) all files in this folder and the subfolders?</source>
        <translation>Möchten Sie alle Dateien in diesem Ordner und seinen Unterordnern verschlüsseln?</translation>
    </message>
    <message>
        <source>Ardentvault</source>
        <translation>Ardentvault</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Decrypting %1</source>
        <translation>Entschlüssele %1</translation>
    </message>
    <message>
        <source>Encrypting %1</source>
        <translation>Verschlüssele %1</translation>
    </message>
    <message>
        <source>Your credentials have been changed for the entire encryption process. Subsequent encryption on files will use the new login %1.</source>
        <translation>Ihre Anmeldedaten wurden für den gesamten Vorgang geändert. Die folgenden Dateien werden mit der neuen Anmeldung %1 bearbeitet.</translation>
    </message>
    <message>
        <source>The file %1 ends before all of its data. It stays vaulted; if it is still being downloaded, try again later.</source>
        <translation>Die Datei %1 endet vor dem Ende ihrer Daten. Sie bleibt verschlüsselt; wird sie noch heruntergeladen, versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Incomplete File</source>
        <translation>Unvollständige Datei</translation>
    </message>
    <message>
        <source>This file has been created with a newer version of Ardentvault. Please install the newest version from </source>
        <translation>Diese Datei wurde mit einer neueren Version von Ardentvault erstellt. Bitte installieren Sie die neueste Version von </translation>
    </message>
    <message>
        <source>Incompatible File Version for: %1</source>
        <translation>Inkompatible Dateiversion: %1</translation>
    </message>
    <message>
        <source>The file was decrypted successfully. However, the original file seems to be truncated. Not all data may have been decrypted. The original file was preserved.</source>
        <translation>Die Datei wurde entschlüsselt. Die Originaldatei scheint jedoch abgeschnitten zu sein, möglicherweise wurden nicht alle Daten entschlüsselt. Die Originaldatei wurde beibehalten.</translation>
    </message>
    <message>
        <source>Problem while reading file</source>
        <translation>Problem beim Lesen der Datei</translation>
    </message>
    <message>
        <source>Access denied on server</source>
        <translation>Zugriff vom Server verweigert</translation>
    </message>
    <message>
        <source>Writing Shares Failed</source>
        <translation>Schreiben der Freigaben fehlgeschlagen</translation>
    </message>
    <message>
        <source>No connection to server. Please check your Internet connection and try again.</source>
        <translation>Keine Verbindung zum Server. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Unknown server error. Please check your Internet connection and try again.</source>
        <translation>Unbekannter Serverfehler. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>A serious error occurred (0x%1) while reading and decrypting the file %3. The file was left untouched.%2More information was printed into the log.</source>
        <translation>Beim Lesen und Entschlüsseln der Datei %3 ist ein schwerer Fehler (0x%1) aufgetreten. Die Datei blieb unverändert.%2Weitere Informationen stehen im Protokoll.</translation>
    </message>
    <message>
        <source>Error while decrypting file</source>
        <translation>Fehler beim Entschlüsseln der Datei</translation>
    </message>
    <message>
        <source>An unknown error occurred (0x%1) while processing the file %2.</source>
        <translation>Beim Bearbeiten der Datei %2 ist ein unbekannter Fehler (0x%1) aufgetreten.</translation>
    </message>
    <message>
        <source>Unknown error occurred</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>SharesDialog</name>
    <message>
        <source>File Shares</source>
        <translation>Freigaben der Datei</translation>
    </message>
    <message>
        <source>Please enter one or more Email addresses of your partners who get access to the selected file(s)</source>
        <translation>Bitte geben Sie die E-Mail-Adressen der Personen ein, die Zugriff auf die ausgewählte(n) Datei(en) erhalten sollen</translation>
    </message>
    <message>
        <source>E-mail address or account ID</source>
        <translation>E-Mail-Adresse oder Konto-ID</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>People who can open the file</source>
        <translation>Personen, die die Datei öffnen können</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
</context>
</TS>
